#pragma once

#include "serverLib/Qeb/ChannelMapEntry.h"

#include <vector>

// A list of channels: the sensor's channel list, or the channel set of an interferer.
class ChannelMap {
public:
    explicit ChannelMap(unsigned n = 0) : entries(n) {}
    ChannelMap(const ChannelMap&) = default;
    ChannelMap& operator=(const ChannelMap&) = default;
    virtual ~ChannelMap() = default;

    std::vector<ChannelMapEntry> entries; // the channels
};
