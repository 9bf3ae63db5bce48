#pragma once

#include <array>
#include <cstdint>

namespace qeb {

// What a probe learned about a sensor.
struct NsiProbeResult {
    std::array<uint8_t, 6> mac{};           // the sensor's MAC address
    std::array<uint8_t, 4> masterAddress{}; // the master's IPv4 address, all zero for none
    uint32_t nsiVersion = 0;                // the sensor's highest NSI version
    bool slaveCapable = false;              // the sensor takes slave clients
};

// Asks a sensor for its system information on a throw-away connection: a Poll after the
// preamble, answered by a Poll response. The answer may arrive in pieces; it is read until
// complete or until 5 seconds have passed.
bool probeSensor(uint32_t addressNetworkOrder, uint16_t port, NsiProbeResult& result);

} // namespace qeb
