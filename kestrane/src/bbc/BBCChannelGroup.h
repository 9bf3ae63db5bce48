#pragma once

#include "kestrane/src/bbc/BBCChannelIDList.h"
#include "kestrane/src/bbc/BBCIdentifiable.h"
#include "kestrane/src/bbc/BBCRFRange.h"

#include <string>

// A named set of channels shown together, with the range that covers them all.
class BBCChannelGroup : public BBCIdentifiable {
public:
    BBCChannelGroup() = default;
    // The catalogue resolves the channels added later.
    BBCChannelGroup(const std::wstring& name, const std::wstring& idText, const BBCManager* catalogue = nullptr);
    BBCChannelGroup(const BBCChannelGroup&) = default;
    BBCChannelGroup& operator=(const BBCChannelGroup&) = default;
    ~BBCChannelGroup() override = default;

    // Adds the catalogue's channel of that id and widens the range over it; false when the
    // catalogue has no such channel.
    bool AddChannel(const std::wstring& channelIdText);

    const BBCChannelIDList& GetChannelIds() const { return channels_; }
    const BBCRFRange& GetRFRange() const { return range_; }
    // How many of the group's channels are monitored now.
    int CountMonitoredChannels() const;

private:
    BBCChannelIDList channels_; // channels included
    BBCRFRange range_;          // covers every channel added; 0/0 while empty
};
