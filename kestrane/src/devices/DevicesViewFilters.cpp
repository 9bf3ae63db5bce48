#include "kestrane/src/devices/DevicesViewFilters.h"

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCExtendedChannelWrpr.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"

#include <algorithm>
#include <set>

const std::array<DevicesViewFilters::AgeEntry, 6> DevicesViewFilters::kAgeEntries = {{
    {407, 0}, {408, 600}, {409, 3600}, {410, 14400}, {411, 43200}, {412, 86400},
}};

int DevicesViewFilters::InitAge() {
    int index = 0;
    for (std::size_t i = 0; i < kAgeEntries.size(); ++i) {
        if (kAgeEntries[i].seconds == settings_.GetAgeFilter()) index = static_cast<int>(i);
    }
    settings_.SetAgeFilterName(LoadResString(kAgeEntries[static_cast<std::size_t>(index)].textId));
    return index;
}

bool DevicesViewFilters::SelectAge(int index) {
    if (index < 0 || index >= static_cast<int>(kAgeEntries.size())) return false;
    const AgeEntry& entry = kAgeEntries[static_cast<std::size_t>(index)];
    const std::wstring text = LoadResString(entry.textId);
    if (text == settings_.GetAgeFilterName()) return false;
    settings_.SetAgeFilter(entry.seconds);
    settings_.SetAgeFilterName(text);
    return true;
}

std::vector<std::wstring> DevicesViewFilters::FillChannels(int& selected) {
    const std::wstring all = LoadResString(devices::ids::kAllChannels);
    std::vector<std::wstring> entries{all};
    std::wstring name = all;
    if (!settings_.IsAllChannels()) {
        if (catalogue_ && catalogue_->IsMonitored(settings_.GetChannel())) {
            RebuildChannelSet();
            BBCExtendedChannelWrpr wrapper(*catalogue_);
            wrapper.SetId(settings_.GetChannel());
            name = wrapper.GetName();
        } else {
            settings_.SetAllChannels();
        }
    }
    settings_.SetChannelFilterName(name);
    std::vector<std::wstring> names;
    if (catalogue_) catalogue_->FillChannelConstraints(names, false);
    entries.insert(entries.end(), names.begin(), names.end());
    const auto it = std::find(entries.begin(), entries.end(), name);
    selected = it == entries.end() ? 0 : static_cast<int>(it - entries.begin());
    return entries;
}

bool DevicesViewFilters::SelectChannel(int index, const std::wstring& text) {
    if (text == settings_.GetChannelFilterName()) return false;
    settings_.SetChannelFilterName(text);
    if (index > 0 && catalogue_) {
        BBCExtendedChannelWrpr wrapper(*catalogue_);
        wrapper.SetName(text);
        settings_.SetChannel(wrapper.GetId());
        RebuildChannelSet();
    } else {
        settings_.SetAllChannels();
    }
    return true;
}

bool DevicesViewFilters::ShowChannel(const BBCChannelizationID& id, const std::vector<std::wstring>& entries,
                                     int& channelIndex) {
    bool changed = false;
    channelIndex = -1;
    if (settings_.GetAgeFilter() != 0) {
        settings_.SetAgeFilter(0);
        settings_.SetAgeFilterName(LoadResString(kAgeEntries[0].textId));
        changed = true;
    }
    if (!catalogue_ || (!settings_.IsAllChannels() && settings_.GetChannel() == id)) return changed;
    BBCExtendedChannelWrpr wrapper(*catalogue_);
    wrapper.SetId(id);
    const std::wstring name = wrapper.GetName();
    const auto it = std::find(entries.begin(), entries.end(), name);
    if (it == entries.end() || it == entries.begin()) return changed;
    channelIndex = static_cast<int>(it - entries.begin());
    settings_.SetChannelFilterName(name);
    settings_.SetChannel(id);
    RebuildChannelSet();
    return true;
}

void DevicesViewFilters::RebuildChannelSet() {
    if (settings_.IsAllChannels()) return;
    std::set<int> ids;
    BBCExtendedChannelWrpr wrapper(*catalogue_);
    wrapper.SetId(settings_.GetChannel());
    std::int32_t id = 0;
    if (!wrapper.IsBand()) {
        if (wrapper.GetRuntimeId(id)) ids.insert(id);
    } else {
        const BBCRFRange band = wrapper.GetRFRange();
        for (const BBCChannel* channel : catalogue_->GetChannelDefinitions()) {
            if (channel && channel->GetRFRange().IsWithin(band) && channel->GetRuntimeId(id)) ids.insert(id);
        }
    }
    settings_.SetChannelSet(std::move(ids));
}
