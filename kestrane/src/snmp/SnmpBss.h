#pragma once

#include <array>
#include <cstdint>

// What the management services read of one Wi-Fi network.
struct SnmpBss {
    uint64_t uniqueId = 0;           // the network's identity
    float avgPower = 0;              // average received power, dBm
    int status = 0;                  // 0 when not active
    uint32_t statusTime = 0;         // seconds since 1970 of the latest event
    bool adHoc = false;              // an ad-hoc network
    int categoryId = 0;              // network category; -2 for an ad-hoc network
    std::array<uint8_t, 6> bssid{};  // BSSID
};
