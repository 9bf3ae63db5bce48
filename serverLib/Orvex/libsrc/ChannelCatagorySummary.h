#pragma once

// The share of one device category in one channel's duty cycle.
class ChannelCatagorySummary {
public:
    ChannelCatagorySummary() = default;
    ChannelCatagorySummary(int channelId, int categoryId, float dutyCycle, int count)
        : channelId(channelId), categoryId(categoryId), dutyCycle(dutyCycle), count(count)
    {
    }

    int channelId = 0;       // the channel
    int categoryId = 0;      // device category; -3 for duty cycle no interferer explains
    float dutyCycle = 0.0f;  // percent
    int count = 0;           // devices of the category on the channel
};
