/*
 * Turns record fields into the texts shown for networks and interferers. Labels and addresses come
 * straight from the record, while channel names come through DeviceSources and most fixed words
 * from string resources. AppendDeviceDetails is the one function here that can change a record: it
 * may re-assign an interferer's category and reports that by its result, which callers use to pick
 * the category text.
 */
#include "kestrane/src/devices/DeviceTexts.h"

#include "common/TextCodec.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/uiutil/UiText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>
#include <cwctype>

namespace DeviceTexts {

namespace ids = devices::ids;

namespace {

std::wstring Trim(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

} // namespace

std::wstring SsidText(const Bss& network) {
    // The name ends at the first zero byte or at the end of the array, since a name of full length
    // has no terminator.
    std::size_t n = 0;
    while (n < sizeof network.ssid && network.ssid[n] != 0) ++n;
    // Names come from the air: bytes that are not text become replacement characters.
    std::string bytes(reinterpret_cast<const char*>(network.ssid), n);
    std::wstring text = common::TextCodec::fromUtf8(bytes);
    // Done before trimming, so a leading tab or line break becomes a visible question mark instead
    // of being cut off.
    for (wchar_t& c : text) {
        if (c < 0x20) c = L'?';
    }
    return Trim(text);
}

std::wstring BssidText(const Bss& network) {
    return FormatWide(L"%02X:%02X:%02X:%02X:%02X:%02X", network.mac[0], network.mac[1], network.mac[2],
                      network.mac[3], network.mac[4], network.mac[5]);
}

std::wstring GetDeviceLabel(const Bss& network, const DeviceSources& sources) {
    std::wstring label = SsidText(network);
    // A network with an empty or blank name is labelled by its address in parentheses.
    if (label.empty()) label = L"(" + BssidText(network) + L")";
    if (const BBCChannel* channel = sources.FindChannel(static_cast<int>(network.channelId))) {
        label += FormatResourceString(ids::kLabelChannel, channel->GetLeastName().c_str());
    }
    return label;
}

std::wstring GetDeviceKindText(const Interferer& device) {
    if (device.transmitter.txType == 1) return LoadResString(ids::kRole1);
    if (device.transmitter.txType == 2) return LoadResString(ids::kRole2);
    // Numbers start at 1: index 2 gives 3, and a negative index counts as 0 and gives 1.
    return FormatResourceString(ids::kRoleIndexed, std::max(device.transmitterIndex, 0) + 1);
}

std::wstring GetNetworkText(const Interferer& device) {
    std::wstring text;
    // The length comes from the record, so it is held to the array's size; zero or less gives an
    // empty text.
    const int length = std::clamp(device.networkAddressLength, 0, static_cast<int>(sizeof device.networkAddress));
    for (int i = 0; i < length; ++i) {
        if (i > 0) text += L':';
        text += FormatWide(L"%02X", device.networkAddress[i]);
    }
    return text;
}

bool IsNetworkMember(const Interferer& device) { return device.groupId > 0; }

std::wstring ModulationText(int type) {
    if (type == 0 || type == 1) return LoadResString(ids::kModulation0 + static_cast<std::uint32_t>(type));
    // Types 5 to 10 follow directly on 0 and 1 in the resources, hence the shift by 3: type 5
    // reads the id two after kModulation0. Types 2 to 4 give an empty text here.
    if (type >= 5 && type <= 10) return LoadResString(ids::kModulation0 + static_cast<std::uint32_t>(type - 3));
    return {};
}

// Appends what the classifier asks to display. The network flag tells whether the text is a
// network label or a device name; a plain device, in no network, has just a name, which then takes
// all the details.
bool AppendDeviceDetails(std::wstring& text, Interferer& device, const Classifier& classifier, bool network) {
    const bool plain = !IsNetworkMember(device) && classifier.displayNetwork == 0;
    bool fallback = false;
    if (network || (plain && classifier.displayInstanceIndex != 0)) {
        text += L" " + FormatIntRightAligned(device.instanceIndex, 6);
    }
    if (classifier.displayModulationType != 0 && (plain || !network) && device.modulation != -1) {
        // These types add no text. They write category -5 into the device itself, so a caller that
        // must keep its record passes a copy.
        if (device.modulation >= 2 && device.modulation <= 4) {
            device.setCategoryId(-5);
            fallback = true;
        } else if (const std::wstring modulation = ModulationText(device.modulation); !modulation.empty()) {
            text += L" (" + modulation + L")";
        }
    }
    if (classifier.displayCenterFrequency != 0 && (plain || network)) {
        text += FormatWide(L" @ %.2f ", static_cast<double>(device.centerFrequency) / 1000.0);
        text += LoadResString(ids::kCentreUnit);
    }
    return fallback;
}

std::wstring GetDeviceCategoryText(const Interferer& device, const DeviceSources& sources) {
    const std::shared_ptr<Classifier> classifier = sources.GetClassifier(device.classifierId);
    if (!classifier) return LoadResString(ids::kUnknownCategory);
    if (!IsNetworkMember(device) && classifier->displayNetwork == 0) {
        // The details may re-assign the category; they work on a copy, the caller's record stays.
        Interferer copy = device;
        std::wstring name;
        // The name built here is thrown away; the call serves only to learn whether the category
        // changes.
        if (AppendDeviceDetails(name, copy, *classifier, false)) return sources.GetCategoryName(-5);
    }
    return classifier->category;
}

// Joins neighbouring channels into runs, in the order given. If channels 1, 2, 3 and 6 are listed
// and each of the first three follows the one before, the result is the run 1 to 3, then 6 alone.
// Keys, when wanted, receive the start frequency of every channel found, not just the ends of a
// run.
std::wstring ChannelListText(int count, const int* channels, const DeviceSources& sources, std::vector<std::uint64_t>* keys) {
    if (count < 0) return LoadResString(ids::kNotAvailable);
    if (count == 0) return LoadResString(ids::kNoChannels);
    std::wstring text;
    bool first = true;
    int i = 0;
    while (i < count) {
        const BBCChannel* start = sources.FindChannel(channels[i++]);
        // An id without a monitored channel is skipped; if none is found, the text is empty.
        if (!start) continue;
        if (!first) text += LoadResString(ids::kChannelGroups);
        first = false;
        if (keys) keys->push_back(static_cast<std::uint64_t>(start->GetRFRange().GetStartHz()));
        const BBCChannel* last = start;
        while (i < count) {
            const BBCChannel* next = sources.FindChannel(channels[i]);
            // An unknown id also ends the run. i is not advanced, so the outer loop looks at this
            // id again and either skips it or starts a new group there.
            if (!next || !next->FollowsChannel(last->GetID())) break;
            if (keys) keys->push_back(static_cast<std::uint64_t>(next->GetRFRange().GetStartHz()));
            last = next;
            ++i;
        }
        text += start->GetLeastName();
        if (last != start) text += LoadResString(ids::kChannelRun) + last->GetLeastName();
    }
    return text;
}

// Each byte holds a rate in steps of 0.5 Mbit/s under a flag in the top bit, which is masked off.
// The bytes 0x82 and 0x8B become 2 and 11, so the text is "1, 5.5 Mbit/s": odd values need the
// decimal, and the unit follows the last rate.
std::wstring RatesText(const std::uint8_t* rates, int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        const int r = rates[i] & 0x7F;
        const bool last = i + 1 == count;
        if (r % 2 != 0) {
            text += FormatWide(last ? L"%.1f Mbit/s" : L"%.1f, ", r / 2.0);
        } else {
            text += FormatWide(last ? L"%d Mbit/s" : L"%d, ", r / 2);
        }
    }
    return text;
}

// Replaces %D, %H, %M and %S by days, hours, minutes and seconds: 93784 seconds with "%D %H:%M:%S"
// gives "1 02:03:04". Hours wrap at 24, so a format without %D drops whole days.
std::wstring FormatSpan(const std::wstring& format, std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    std::wstring text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has no letter after it and is copied as it is.
        if (format[i] != L'%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        switch (format[++i]) {
        case L'D': text += std::to_wstring(seconds / 86400); break;
        case L'H': text += FormatWide(L"%02lld", static_cast<long long>(seconds / 3600 % 24)); break;
        case L'M': text += FormatWide(L"%02lld", static_cast<long long>(seconds / 60 % 60)); break;
        case L'S': text += FormatWide(L"%02lld", static_cast<long long>(seconds % 60)); break;
        case L'%': text += L'%'; break;
        // An unknown letter keeps its percent sign, so the mistake shows in the text.
        default: text += L'%', text += format[i];
        }
    }
    return text;
}

} // namespace DeviceTexts
