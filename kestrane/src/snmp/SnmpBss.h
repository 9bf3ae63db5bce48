#pragma once

#include <array>
#include <cstdint>

// What the management services read of one Wi-Fi network.
struct SnmpBss {
    uint64_t uniqueId = 0;           // the network's identity
    float avgPower = 0;              // average received power, dBm
    int status = 0;                  // 0 when not active
    std::array<uint8_t, 6> bssid{};  // BSSID
};
