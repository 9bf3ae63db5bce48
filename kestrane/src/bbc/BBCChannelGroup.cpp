/*
 * Builds a channel group by looking up ids in the catalogue and widening one range over the
 * channels found.
 */
#include "kestrane/src/bbc/BBCChannelGroup.h"

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"

BBCChannelGroup::BBCChannelGroup(const std::wstring& name, const std::wstring& idText, const BBCManager* catalogue) {
    name_ = name;
    id_.Parse(idText);
    catalogue_ = catalogue;
}

bool BBCChannelGroup::AddChannel(const std::wstring& channelIdText) {
    // Without a catalogue no channel can be resolved, so every add fails.
    const BBCChannel* channel = catalogue_ ? catalogue_->FindChannel(BBCChannelizationID(channelIdText)) : nullptr;
    if (!channel) return false;
    channels_.AddUnique(channel->GetID());
    const BBCRFRange& added = channel->GetRFRange();
    // The first channel replaces the empty 0/0 range, whose start of 0 would otherwise remain the
    // minimum. Adding 902-904 MHz and then 910-912 MHz gives 902-912 MHz, gap included.
    if (channels_.size() == 1) {
        range_ = added;
        return true;
    }
    if (added.GetStartHz() < range_.GetStartHz()) {
        range_.SetStartEnd(added.GetStartHz(), range_.GetEndHz());
    }
    if (added.GetEndHz() > range_.GetEndHz()) {
        range_.SetStartEnd(range_.GetStartHz(), added.GetEndHz());
    }
    return true;
}

int BBCChannelGroup::CountMonitoredChannels() const {
    if (!catalogue_) return 0;
    int count = 0;
    for (const BBCChannelizationID& id : channels_) {
        if (catalogue_->IsMonitored(id)) ++count;
    }
    return count;
}
