#pragma once

#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/BSettingsContainer.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the devices view remembers: its columns and sort keys per mode and the mode to open in
// (element "DevicesViewSettings"); and, for this run only, the age and channel filters of its
// control panel.
class CDevicesViewSettings : public BSettingsContainer {
public:
    static constexpr int kTreeMode = 0;
    static constexpr int kListMode = 1;

    // Makes the section in its slot unless one is there.
    static void Create(BLocalSettings& owner);

    bool Load(const BXmlElement& root) override;
    bool Save(BXmlDocument& document) override;

    // Restores a mode's columns, the width array and the sort entry of the mode's number from
    // the default settings file (empty when that file cannot be read).
    void ResetToDefaults(int mode, BLocalSettings& owner);

    int GetDefaultMode() const { return defaultMode_; }
    void SetDefaultMode(int mode) { defaultMode_ = mode; }

    int GetAgeFilter() const { return ageFilter_; }
    void SetAgeFilter(int seconds) { ageFilter_ = seconds; }
    const std::wstring& GetAgeFilterName() const { return ageFilterName_; }
    void SetAgeFilterName(const std::wstring& name) { ageFilterName_ = name; }

    bool IsAllChannels() const { return allChannels_; }
    // Clearing the filter keeps the stored channel.
    void SetAllChannels() { allChannels_ = true; }
    const BBCChannelizationID& GetChannel() const { return channel_; }
    void SetChannel(const BBCChannelizationID& id) { channel_ = id, allChannels_ = false; }
    const std::wstring& GetChannelFilterName() const { return channelFilterName_; }
    void SetChannelFilterName(const std::wstring& name) { channelFilterName_ = name; }
    // The runtime ids of the filtered channel, or of every catalogue channel inside the band.
    void SetChannelSet(std::set<int> runtimeIds) { channelSet_ = std::move(runtimeIds); }
    bool IsChannelInFilter(int runtimeId) const { return channelSet_.count(runtimeId) != 0; }
    const std::set<int>& GetChannelSet() const { return channelSet_; }

    const std::vector<unsigned>& GetColumns(int mode) const { return columns_[Index(mode)]; }
    void SetColumns(int mode, std::vector<unsigned> ids) { columns_[Index(mode)] = std::move(ids); }
    const std::vector<unsigned>& GetColumnWidths() const { return widths_; }
    void SetColumnWidths(std::vector<unsigned> widths) { widths_ = std::move(widths); }
    // The width stored for a column id; fallback when the array has none.
    unsigned GetColumnWidth(unsigned id, unsigned fallback) const;
    // Overwrites an existing entry; never grows the array.
    void SetColumnWidth(unsigned id, unsigned width);

    int GetSortColumnId(int k) const { return sortIds_[Key(k)]; }
    void SetSortColumnId(int k, int id) { sortIds_[Key(k)] = id; }
    bool IsSortAscending(int k) const { return sortDirections_[Key(k)] == 0; }
    void SetSortAscending(int k, bool ascending) { sortDirections_[Key(k)] = ascending ? 0 : 1; }

private:
    static std::size_t Index(int mode) { return mode == kListMode ? 1 : 0; }
    static std::size_t Key(int k) { return k == 1 ? 1 : 0; }

    int defaultMode_ = 0;
    int ageFilter_ = 0;
    std::wstring ageFilterName_;
    bool allChannels_ = true;
    BBCChannelizationID channel_;
    std::wstring channelFilterName_;
    std::set<int> channelSet_;
    std::vector<unsigned> widths_;
    std::array<std::vector<unsigned>, 2> columns_;
    std::array<int, 2> sortIds_{0, 0};
    std::array<int, 2> sortDirections_{0, 0};
};

// The registered section; null before Create.
CDevicesViewSettings* GetDevicesViewSettings(BLocalSettings& owner);
