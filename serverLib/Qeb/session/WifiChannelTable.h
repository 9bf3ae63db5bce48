#pragma once

#include <cstdint>
#include <span>

namespace qeb {

// The Wi-Fi channels of the 2.4 and 5 GHz bands: number, centre and half width.
class WifiChannelTable {
public:
    struct Row {
        uint32_t channel;      // channel number
        uint32_t centerKHz;    // centre frequency
        uint32_t halfWidthKHz; // half the channel width
    };

    // The 42 channels (the terminating row not included).
    static std::span<const Row> rows();
    static bool isWifiCentre(uint32_t centerKHz);
};

} // namespace qeb
