#pragma once

#include <string>

// Where a channel-set grid reads and writes a chart's choice of bands and channels (by the
// monitored band's and channel's names): the chart's channel-set settings stand behind it.
class ChannelSetTarget {
public:
    virtual ~ChannelSetTarget() = default;
    // 0 every channel, 1 a range, 2 none (also for a band never recorded).
    virtual int GetBandModeByName(const std::wstring& band) const = 0;
    virtual bool IsChannelSelectedByName(const std::wstring& channel) const = 0;
    // Empties the selected channels and the list of bands with a selection.
    virtual void ClearSelection() = 0;
    virtual void SetBandModeByName(const std::wstring& band, int mode) = 0;
    // A band with a selection, with the order number of its first channel.
    virtual void AddBandEntry(const std::wstring& band, int order) = 0;
    virtual void SelectChannelByName(const std::wstring& channel, int order) = 0;
};
