#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class BBCChannelizationID;
class BBCManager;
class CDevicesViewSettings;

// What the devices view's control panel decides: the age entries and the channel entries it
// offers, and which choice changes the settings' filters (so that the view reloads).
class DevicesViewFilters {
public:
    struct AgeEntry {
        std::uint32_t textId;
        int seconds;
    };
    static const std::array<AgeEntry, 6> kAgeEntries;

    // The catalogue may be null: no channels to offer.
    DevicesViewFilters(CDevicesViewSettings& settings, BBCManager* catalogue) : settings_(settings), catalogue_(catalogue) {}

    // The entry of the settings' age (0 when none matches); its text becomes the age's name.
    int InitAge();
    // True when the entry's text differs from the stored name: the age and its name are stored.
    bool SelectAge(int index);
    // The channel entries (all channels first, then the catalogue's channels and bands) and the
    // one selected. A stored channel that is no longer monitored falls back to all channels.
    std::vector<std::wstring> FillChannels(int& selected);
    // True when the choice changed the filter.
    bool SelectChannel(int index, const std::wstring& text);
    // A plot asks to see one channel: active devices only, and that channel when the entries
    // hold it (its index, else -1, in channelIndex). True when anything changed.
    bool ShowChannel(const BBCChannelizationID& id, const std::vector<std::wstring>& entries, int& channelIndex);

private:
    // The runtime ids of the filtered channel, or of every catalogue channel inside its band, into
    // the settings; nothing while all channels are shown.
    void RebuildChannelSet();

    CDevicesViewSettings& settings_;
    BBCManager* catalogue_;
};
