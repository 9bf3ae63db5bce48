/*
 * Turns device records into the few lines a plot shows for one channel. Interferers and networks
 * pass the same two tests, UsesChannel and OnAir, and become entries in one list. That list is
 * sorted by power or duty cycle, cut to kMaxEntries and joined with line breaks.
 */
#include "kestrane/src/devices/ChannelDevicesText.h"

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "kestrane/src/uiutil/UiText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>

namespace {

// One candidate line with both sort keys, so that either order can be chosen after gathering.
struct Entry {
    std::wstring text;
    float duty = 0.0f;
    float power = 0.0f;
};

// Text of blanks alone gives an empty string. For " ab " first is 1 and the last kept position 2,
// so two characters are taken.
std::wstring Trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

} // namespace

// With firstSeen 100, statusTime 150 and status 0, t = 120 is on the air, while 90 and 160 are
// not. A nonzero status makes 160 count too.
bool ChannelDevicesText::OnAir(const NetworkDevice& record, std::int64_t t) {
    if (t == 0) return record.status != 0;
    return t >= record.firstSeen && (record.statusTime >= t || record.status != 0);
}

bool ChannelDevicesText::UsesChannel(const NetworkDevice& record, const BBCChannelizationID& channel) const {
    // The clamp keeps the loop inside channels; a negative count means no channels.
    for (int i = 0; i < std::clamp(record.channelCount, 0, NetworkDevice::kMaxChannels); ++i) {
        const BBCChannel* c = sources_.FindChannel(record.channels[i]);
        if (c && c->GetID() == channel) return true;
    }
    return false;
}

std::wstring ChannelDevicesText::Build(const BBCChannelizationID& channel, std::int64_t t, bool byPower,
                                       std::vector<Interferer> interferers, const std::vector<Bss>& networks) const {
    std::vector<Entry> entries;
    for (Interferer& device : interferers) {
        if (!UsesChannel(device, channel) || !OnAir(device, t)) continue;
        // The kind text stands when no classifier is found for the record.
        Entry e{DeviceTexts::GetDeviceKindText(device), device.dutyCycle, device.transmitter.power};
        if (const auto classifier = sources_.GetClassifier(device.classifierId)) {
            if (!DeviceTexts::IsNetworkMember(device) && !classifier->displayNetwork) {
                e.text = classifier->devicelabel.empty() ? classifier->name : classifier->devicelabel;
            }
            DeviceTexts::AppendDeviceDetails(e.text, device, *classifier, false);
        }
        entries.push_back(std::move(e));
    }
    for (const Bss& network : networks) {
        if (!UsesChannel(network, channel) || !OnAir(network, t)) continue;
        // Networks have a duty of 0, so in duty order they follow interferers with a positive one.
        entries.push_back({DeviceTexts::GetDeviceLabel(network, sources_), 0.0f, network.getAvgPower()});
    }
    // Equal keys keep their order of arrival, interferers before networks.
    std::stable_sort(entries.begin(), entries.end(), [byPower](const Entry& a, const Entry& b) {
        return byPower ? a.power > b.power : a.duty > b.duty;
    });
    if (entries.empty()) return LoadResString(devices::ids::kChannelNone);
    std::wstring text;
    // Cut after sorting, so of seven entries the five highest remain.
    const std::size_t n = std::min(entries.size(), kMaxEntries);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += L"\n";
        text += Trim(entries[i].text);
    }
    if (n == kMaxEntries) text += LoadResString(devices::ids::kChannelMore);
    return text;
}
