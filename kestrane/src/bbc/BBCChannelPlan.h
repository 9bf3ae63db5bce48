#pragma once

#include "kestrane/src/bbc/BBCChannelIDList.h"
#include "kestrane/src/bbc/BBCIdentifiable.h"

#include <string>

class BBCChannel;

// A named set of channels with the bands that must be monitored for them.
class BBCChannelPlan : public BBCIdentifiable {
public:
    BBCChannelPlan() = default;
    // A band text that parses to a non-null id becomes the first required band.
    BBCChannelPlan(const std::wstring& idText, const std::wstring& name, const std::wstring& firstBandIdText);
    BBCChannelPlan(const BBCChannelPlan&) = default;
    BBCChannelPlan& operator=(const BBCChannelPlan&) = default;
    ~BBCChannelPlan() override = default;

    BBCChannelIDList& GetChannelIds() { return channels_; }
    const BBCChannelIDList& GetChannelIds() const { return channels_; }
    BBCChannelIDList& GetRequiredBands() { return requiredBands_; }
    const BBCChannelIDList& GetRequiredBands() const { return requiredBands_; }

    // Set when the user chose the plan's channels; such plans are kept in the settings file.
    bool IsUserEdited() const { return userEdited_; }
    void SetUserEdited(bool edited) { userEdited_ = edited; }

    // True when a listed channel (looked up in the catalogue) has exactly the given channel's edges.
    bool HasChannelWithSameRange(const BBCChannel& channel) const;

    // Trace lines: the plan's channels, and the bands it needs.
    void DumpChannels() const;
    void DumpRequiredBands() const;

private:
    BBCChannelIDList channels_;      // channels included, in file order
    BBCChannelIDList requiredBands_; // bands the channels need
    bool userEdited_ = false;        // the user chose the channels
};
