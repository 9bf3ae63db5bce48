/*
 * Turns a device record into the texts and sort keys of a list row. Fill gives the row the record,
 * resets the old values, branches on the kind and ends with FillTimes, which can also be called
 * alone later to refresh the times. In tree mode the grouping goes into the row's path, in list
 * mode into column 11. Numeric keys are stored beside the formatted texts, so sorting need not
 * parse them.
 */
#include "kestrane/src/devices/DeviceRowFiller.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceRow.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <cmath>

namespace {

// Active durations are cut down to multiples of this many seconds, so the text changes in steps:
// 100 seconds gives 90.
constexpr std::int64_t kDurationStep = 15;

} // namespace

void DeviceRowFiller::Fill(DeviceRow& row, std::unique_ptr<NetworkDevice> record, int kind, bool treeMode) const {
    // The row must own the record before the fill methods run, as they read it from there.
    row.record = std::move(record);
    row.kind = kind;
    row.path.clear();
    if (treeMode) row.expanded = false;
    // ChannelListText appends to the keys, so those of an earlier fill have to go first.
    row.channelKeys.clear();
    for (std::wstring& text : row.texts) text.clear();
    row.power = 0.0f;
    row.frequency = 0;
    row.duty = 0.0f;
    if (kind == 0) {
        FillNetwork(row, treeMode);
    } else {
        FillInterferer(row, treeMode);
    }
    FillTimes(row);
}

// Needs a row with a record; a group row has none to dereference.
void DeviceRowFiller::FillTimes(DeviceRow& row) const {
    const NetworkDevice& r = *row.record;
    row.texts[6] = r.firstSeen != 0 ? sources_.FormatDate(r.firstSeen) : std::wstring();
    if (r.status == 1) {
        row.duration = (sources_.Now() - r.firstSeen) / kDurationStep * kDurationStep;
        row.texts[7] = DeviceTexts::FormatSpan(LoadResString(devices::ids::kActiveFor), row.duration);
    } else {
        // A finished device has a fixed span, from firstSeen to statusTime, so it is not rounded.
        // FormatSpan shows a negative span as zero, but the key keeps its sign.
        row.duration = static_cast<std::int64_t>(r.statusTime) - r.firstSeen;
        row.texts[7] = DeviceTexts::FormatSpan(LoadResString(devices::ids::kSeenFor), row.duration);
    }
}

void DeviceRowFiller::FillNetwork(DeviceRow& row, bool treeMode) const {
    namespace ids = devices::ids;
    const Bss& b = static_cast<const Bss&>(*row.record);
    const std::wstring bssid = DeviceTexts::BssidText(b);
    const std::wstring label = DeviceTexts::GetDeviceLabel(b, sources_);
    row.texts[0] = label;
    row.texts[1] = bssid;
    row.texts[9] = bssid;
    const std::wstring category = sources_.GetCategoryName(b.getCategoryId());
    // Columns 10 and 11 stay empty in tree mode, where the path carries the category.
    if (treeMode) {
        row.path = {category};
    } else {
        row.texts[11] = category;
        row.texts[10] = label;
    }
    row.power = b.rssi;
    row.texts[2] = FormatWide(L"%.1f", static_cast<double>(b.rssi));
    row.texts[3] = LoadResString(ids::kNotAvailable);
    row.texts[4] = DeviceTexts::ChannelListText(b.channelCount, b.channels, sources_, &row.channelKeys);

    std::wstring details;
    if (b.capFlag1 != 0) details += LoadResString(ids::kNetAdHoc);
    if (b.capFlag2 != 0) details += LoadResString(ids::kNetPrivacy);
    if (b.flagByte47 != 0) details += LoadResString(ids::kNetFlag);
    if (b.infoWord50 != 0) details += FormatResourceString(ids::kNetInfo, b.infoWord50);
    // The record's count is capped at the size of its rate array, so RatesText cannot read past
    // the end.
    const int rates = static_cast<int>(std::min<std::uint32_t>(b.rateCount, sizeof b.rates));
    if (rates > 0) {
        details += LoadResString(ids::kNetRates) + DeviceTexts::RatesText(b.rates, rates);
    } else {
        // With no rates to follow, the last two characters are cut, which relies on each piece
        // ending in a two-character separator. Shorter text becomes empty.
        details.resize(details.size() >= 2 ? details.size() - 2 : 0);
    }
    row.texts[5] = details;
}

void DeviceRowFiller::FillInterferer(DeviceRow& row, bool treeMode) const {
    namespace ids = devices::ids;
    // Not const, because AppendDeviceDetails may change the record's category.
    Interferer& intf = static_cast<Interferer&>(*row.record);
    std::wstring name, network, category, grouping;
    // Three cases: no classifier gives the unknown texts; a network member, or a classifier that
    // displays networks, gets a separate network label; anything else is named by its classifier
    // alone.
    if (const std::shared_ptr<Classifier> classifier = sources_.GetClassifier(intf.classifierId); !classifier) {
        name = LoadResString(ids::kUnknownDevice);
        category = LoadResString(ids::kUnknownCategory);
    } else if (DeviceTexts::IsNetworkMember(intf) || classifier->displayNetwork != 0) {
        name = DeviceTexts::GetDeviceKindText(intf);
        // The two calls share out the details: the name can get the modulation, the network label
        // the instance number and centre frequency.
        DeviceTexts::AppendDeviceDetails(name, intf, *classifier, false);
        network = classifier->networklabel.empty() ? classifier->name : classifier->networklabel;
        DeviceTexts::AppendDeviceDetails(network, intf, *classifier, true);
        category = classifier->category;
        grouping = classifier->supercategory;
    } else {
        name = classifier->devicelabel.empty() ? classifier->name : classifier->devicelabel;
        // True means the modulation moved the device to category -5. The classifier's
        // supercategory is then left out, so the path has no level above that category.
        if (DeviceTexts::AppendDeviceDetails(name, intf, *classifier, false)) {
            category = sources_.GetCategoryName(-5);
        } else {
            category = classifier->category;
            grouping = classifier->supercategory;
        }
    }
    row.texts[0] = name;
    row.texts[10] = network;
    if (treeMode) {
        // Empty levels are skipped, so a path has one to three elements; the category is added in
        // every case.
        if (!grouping.empty()) row.path.push_back(grouping);
        row.path.push_back(category);
        if (!network.empty()) row.path.push_back(network);
    } else {
        row.texts[11] = category;
    }
    row.texts[9] = DeviceTexts::GetNetworkText(intf);
    // A missing centre frequency counts as 0, which sorts as 0 and shows as not available.
    const std::int64_t frequency = intf.hasCenterFrequency ? intf.centerFrequency : 0;
    row.frequency = static_cast<std::uint64_t>(frequency);
    row.texts[3] = frequency != 0 ? FormatResourceString(ids::kFrequencyKhz, static_cast<double>(frequency) / 1000.0)
                                  : LoadResString(ids::kNotAvailable);
    row.power = intf.transmitter.power;
    row.texts[2] = FormatWide(L"%.1f", static_cast<double>(intf.transmitter.power));
    row.duty = intf.dutyCycle;
    // Rounds halves up, so 12.5 shows as 13. Without a measured duty cycle the text stays empty.
    if (intf.hasDutyCycle) row.texts[8] = FormatWide(L"%.0f", std::floor(static_cast<double>(intf.dutyCycle) + 0.5));
    row.texts[4] = DeviceTexts::ChannelListText(intf.channelCount, intf.channels, sources_, &row.channelKeys);
    std::wstring details;
    if (intf.hasCenterFrequency) {
        details = FormatResourceString(ids::kIntfCentre, static_cast<double>(intf.centerFrequency) / 1000.0);
    }
    if (intf.hasBandwidth) {
        if (!details.empty()) details += L", ";
        details += FormatResourceString(ids::kIntfBandwidth, static_cast<double>(intf.bandwidth) / 1000.0);
    }
    row.texts[5] = details;
}
