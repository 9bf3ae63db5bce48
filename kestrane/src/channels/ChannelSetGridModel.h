#pragma once

#include <string>
#include <vector>

class ChannelSetTarget;

// The choice a chart panel offers per monitored band: every channel, a range from one channel to
// another, or none; written into the chart's channel set on every change. No window: the panel's
// property grid shows one category with a from-item and a to-item per band.
class ChannelSetGridModel {
public:
    enum Mode { kAll = 0, kRange = 1, kNone = 2 };

    // One name of the catalogue's band/channel list: a monitored band, followed by its channels.
    struct Entry {
        std::wstring name;
        bool isBand = false;
    };
    struct Band {
        std::wstring name;
        int mode = kNone;
        std::vector<std::wstring> fromList; // the band's monitored channels, catalogue order
        std::wstring fromValue;
        std::vector<std::wstring> toList;   // fromList from the from-value on
        std::wstring toValue;
        bool readOnly = true;               // both items
        bool expanded = false;
    };

    explicit ChannelSetGridModel(ChannelSetTarget& target) : target_(target) {}

    // Builds the bands from the list and the target's recorded choice, then saves.
    void Build(const std::vector<Entry>& entries);
    // A new from-channel (the to-list and to-value follow), then saves.
    void FromChosen(int band, const std::wstring& channel);
    void ToChosen(int band, const std::wstring& channel);
    void ModeChosen(int band, int mode);

    // The to-list from the from-value on; the to-value the last selected entry, else the last.
    void UpdatePair(int band);
    // Writes the choice into the target.
    void Save();

    const std::vector<Band>& Bands() const { return bands_; }
    int BandCount() const { return static_cast<int>(bands_.size()); }

private:
    void Close(Band& band, bool chosen);
    bool Valid(int band) const { return band >= 0 && band < BandCount(); }

    ChannelSetTarget& target_;
    std::vector<Band> bands_;
};
