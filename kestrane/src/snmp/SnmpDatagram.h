#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// One datagram as the receive thread queued it.
struct SnmpDatagram {
    uint32_t sourceAddress = 0;  // sender's IPv4 address, network order
    uint16_t sourcePort = 0;     // sender's UDP port
    uint16_t localPort = 0;      // the session port it arrived on
    std::vector<uint8_t> bytes;  // the datagram's bytes
    std::chrono::steady_clock::time_point arrived{}; // when it was queued
};
