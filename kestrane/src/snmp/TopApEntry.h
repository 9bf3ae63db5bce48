#pragma once

#include <array>
#include <cstdint>

// One of the strongest active Wi-Fi networks at the time of a filter's snapshot.
struct TopApEntry {
    float avgPower = 0;             // average power, dBm
    std::array<uint8_t, 6> bssid{}; // BSSID
    uint64_t uniqueId = 0;          // the network's identity
};
