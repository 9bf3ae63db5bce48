#pragma once

#include "serverLib/Orvex/libsrc/Channel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ChannelMap;
class MonitoredBand;

// The channels the console defined, in the order added; ids 1, 2, ... are never reused.
class ChannelDefinitionList {
public:
    ChannelDefinitionList() = default;
    ChannelDefinitionList(const ChannelDefinitionList&) = delete;
    ChannelDefinitionList& operator=(const ChannelDefinitionList&) = delete;

    // Appends a channel under the next id.
    void add(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name);
    // The channel with that id, or null.
    Channel* findById(int id) const;
    // Copies of the channels whose centre lies strictly between the band's edges.
    std::unique_ptr<ChannelDefinitionList> copyForBand(const MonitoredBand* sensorBand) const;
    // Every channel as the sensor's channel list: id, centre and half-width in kHz.
    std::unique_ptr<ChannelMap> toChannelMap() const;

    size_t size() const { return channels_.size(); }
    const Channel& at(size_t i) const { return *channels_[i]; }
    int lastId() const { return lastId_; }

private:
    std::vector<std::unique_ptr<Channel>> channels_; // in the order added
    int lastId_ = 0;                                 // the last id given
};
