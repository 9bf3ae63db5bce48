#pragma once

#include <array>
#include <string>
#include <cstdint>
#include <vector>

namespace platform {

// One network (BSS) an adapter reports in its scan results. The SSID is what the air carried:
// up to 32 bytes of anything.
struct WlanBss {
    std::array<uint8_t, 6> bssid{};
    std::vector<uint8_t> ssid;       // at most 32 bytes, any values
    uint32_t freqMhz = 0;            // channel centre
    bool privacy = false;            // capability: privacy
    bool ibss = false;               // an ad-hoc cell
    std::vector<uint8_t> rates;      // at most 8, 500 kbit/s units, bit 7 = basic
    uint32_t beaconPeriod = 0;       // time units
    bool hasRssi = false;
    int rssiDbm = 0;
};

// A Wi-Fi adapter of the host.
struct WlanAdapterInfo {
    std::string name;                // interface name
    std::string description;         // driver or device text, may be empty
    uint32_t driverVersion = 0;      // 0 when not known
    std::array<uint8_t, 6> mac{};
    uint32_t index = 0;              // the system's interface index
};

}  // namespace platform
