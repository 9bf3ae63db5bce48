/*
 * Holds the channel definitions in the order they were added and derives from them the per-band
 * lists and the channel map for the sensor. Ids, not positions, identify a channel across all of
 * these.
 */
#include "serverLib/Orvex/libsrc/streams/bands/ChannelDefinitionList.h"

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/MonitoredBand.h"

void ChannelDefinitionList::add(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name)
{
    ++lastId_;
    channels_.push_back(std::make_unique<Channel>(lastId_, channelNumber, lowHz, highHz, name));
}

Channel* ChannelDefinitionList::findById(int id) const
{
    for (const auto& c : channels_)
        if (c->getId() == id)
            return c.get();
    return nullptr;
}

// A channel belongs to the band if its centre lies strictly inside the edges. Copies keep their
// ids, and lastId_ is carried over so that a later add cannot reuse one. A null band gives an
// empty list.
std::unique_ptr<ChannelDefinitionList> ChannelDefinitionList::copyForBand(const MonitoredBand* sensorBand) const
{
    auto copy = std::make_unique<ChannelDefinitionList>();
    copy->lastId_ = lastId_;
    if (!sensorBand)
        return copy;
    const int64_t left = static_cast<int64_t>(sensorBand->getLeftBandEdgeKHz()) * 1000;
    const int64_t right = static_cast<int64_t>(sensorBand->getRightBandEdgeKHz()) * 1000;
    for (const auto& c : channels_) {
        const int64_t centre = c->centerFrequency();
        if (centre > left && centre < right)
            copy->channels_.push_back(std::make_unique<Channel>(*c));
    }
    return copy;
}

std::unique_ptr<ChannelMap> ChannelDefinitionList::toChannelMap() const
{
    auto map = std::make_unique<ChannelMap>(static_cast<unsigned>(channels_.size()));
    for (size_t i = 0; i < channels_.size(); ++i) {
        const Channel& c = *channels_[i];
        ChannelMapEntry& e = map->entries[i];
        e.channelId = static_cast<uint32_t>(c.getId());
        e.centerKHz = static_cast<uint32_t>(c.centerFrequency() / 1000);
        // Dividing the span in Hz by 2,000 halves it and converts to kHz: 22 MHz gives 11,000.
        e.halfWidthKHz = static_cast<uint32_t>((c.high - c.low) / 2000);
    }
    return map;
}
