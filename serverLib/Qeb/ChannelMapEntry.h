#pragma once

#include <cstdint>

// One channel of the sensor's channel list.
struct ChannelMapEntry {
    uint32_t channelId = 0;    // the channel's id
    uint32_t centerKHz = 0;    // centre frequency
    uint32_t halfWidthKHz = 0; // half the channel's width
};
