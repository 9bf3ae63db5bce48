#pragma once

#include "kestrane/src/channels/ChannelSetTarget.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// A chart's channel set as the grid writes it.
class RecordingChannelSet : public ChannelSetTarget {
public:
    int GetBandModeByName(const std::wstring& band) const override {
        const auto it = modes.find(band);
        return it == modes.end() ? 2 : it->second;
    }
    bool IsChannelSelectedByName(const std::wstring& channel) const override { return selected.count(channel) != 0; }
    void ClearSelection() override {
        selected.clear();
        bandEntries.clear();
    }
    void SetBandModeByName(const std::wstring& band, int mode) override { modes[band] = mode; }
    void AddBandEntry(const std::wstring& band, int order) override { bandEntries.emplace_back(band, order); }
    void SelectChannelByName(const std::wstring& channel, int order) override { selected[channel] = order; }

    std::map<std::wstring, int> modes;
    std::map<std::wstring, int> selected;
    std::vector<std::pair<std::wstring, int>> bandEntries;
};

