#pragma once

#include <cstdint>

// One channel's share of one device category, as the channel summaries count it.
struct SnmpChannelCategory {
    int32_t channelId = 0;  // runtime channel id
    int32_t categoryId = 0; // device category id
    float dutyCycle = 0;    // percent
    int32_t deviceCount = 0;
};
