/*
 * Collects what the dialogs show of one device into plain strings and numbers. The constructor
 * picks the description id and pictures, then lets GatherInterferer or GatherNetwork fill the name
 * and detail rows, and last applies the table's about and action texts. That order matters:
 * GatherNetwork reads descriptionId_, and the table's text may replace what gathering set.
 * ExportLines later writes the same rows as text lines.
 */
#include "kestrane/src/devices/ClassifierInfo.h"

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>

namespace ids = devices::ids;

namespace {

// Callers reach the units as offsets 0 to 7 from kUnit1, so those resource ids must stay
// consecutive and in order.
std::wstring Unit(unsigned id) { return LoadResString(id); }

// The ids lie in two runs: types 2 to 4 count from kModulation2, the others from kModulation0.
// Type 5 gives kModulation0 + 2 and type 10 gives kModulation0 + 7; 0 and anything out of range
// give the unknown text.
std::wstring ModulationDetail(int type) {
    if (type == 0) return LoadResString(ids::kUnknownValue);
    if (type == 1) return LoadResString(ids::kModulation0 + 1);
    if (type >= 2 && type <= 4) return LoadResString(ids::kModulation2 + static_cast<std::uint32_t>(type - 2));
    if (type >= 5 && type <= 10) return LoadResString(ids::kModulation0 + static_cast<std::uint32_t>(type - 3));
    return LoadResString(ids::kUnknownValue);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

} // namespace

// kind must match the record's real class, because the casts to Interferer and Bss are not
// checked.
ClassifierInfo::ClassifierInfo(const NetworkDevice& record, int kind, const DeviceSources& sources) {
    interferer_ = kind == 1;
    const std::wstring folder = sources.ClassifierFolder();
    if (interferer_) {
        descriptionId_ = static_cast<const Interferer&>(record).classifierId;
    } else {
        // Networks have no classifier id; -2 (capFlag1 set) and -1 serve as their keys in the
        // description table.
        descriptionId_ = static_cast<const Bss&>(record).capFlag1 != 0 ? -2 : -1;
        // A network's own picture comes first, whatever the table says for its id.
        pictures_.push_back(folder + (descriptionId_ == -2 ? L"twolaptops.png" : L"accesspoint.png"));
    }
    DeviceSources::Description description;
    const bool described = sources.GetDescription(descriptionId_, description);
    // For an interferer this is the only source of a picture, so the list can stay empty.
    if (described && !description.imageFile.empty()) pictures_.push_back(folder + description.imageFile);
    if (interferer_) {
        GatherInterferer(record, sources);
    } else {
        GatherNetwork(record, sources);
    }
    // An interferer whose classifier is unknown keeps the unknown device's about text.
    if (described && !(interferer_ && !sources.GetClassifier(descriptionId_))) {
        // Replaces any about text set while gathering. When this is skipped, action_ stays empty.
        about_ = description.about;
        action_ = description.action;
    }
    power_ = record.getAvgPower();
}

// Rows keep the order of the calls, in the detail list and in the export.
void ClassifierInfo::Add(unsigned label, std::wstring value) { details_.emplace_back(LoadResString(label), std::move(value)); }

// Apart from power, a row is added only when the record carries the value: a has flag is set, or
// the field differs from its "none" value, -1 or 0 depending on the field.
void ClassifierInfo::GatherInterferer(const NetworkDevice& record, const DeviceSources& sources) {
    const auto& r = static_cast<const Interferer&>(record);
    duty_ = r.weightedDuty;
    if (const std::shared_ptr<Classifier> classifier = sources.GetClassifier(r.classifierId)) {
        name_ = classifier->name;
        // The larger of the two counts is used, so neither the device list nor deviceCount cuts
        // the strings short.
        const std::size_t count = std::max<std::size_t>(classifier->devices.size(), classifier->deviceCount);
        for (const std::wstring& s : sources.GetClassifierStrings(static_cast<int>(classifier->templateId),
                                                                 static_cast<int>(count))) {
            strings_ += s + L"\n";
        }
    } else {
        // An unknown classifier still gets a name and an about text, and the rows below are filled
        // from the record alone.
        name_ = LoadResString(ids::kUnknownClassifier);
        about_ = LoadResString(ids::kUnknownAbout);
    }

    const std::wstring network = DeviceTexts::GetNetworkText(r);
    if (!network.empty()) Add(ids::kDetailNetwork, network);
    if (r.channelCount != -1) {
        const std::wstring channels = DeviceTexts::ChannelListText(r.channelCount, r.channels, sources);
        if (!channels.empty()) Add(ids::kDetailChannels, channels);
    }
    Add(ids::kDetailPower, FormatResourceString(ids::kPowerDbm, static_cast<double>(r.transmitter.power)));
    if (r.hasDutyCycle) Add(ids::kDetailDutyFloat, FormatWide(L"%0.1f%%", static_cast<double>(r.dutyCycle)));
    // -1 means no modulation and no row; a value ModulationDetail does not know still gets a row
    // with the unknown text.
    if (r.modulation != -1) Add(ids::kDetailModulation, ModulationDetail(r.modulation));
    if (r.hasCenterFrequency) Add(ids::kDetailCentre, FormatResourceString(ids::kCentreKhz, r.centerFrequency / 1000.0));
    if (r.hasBandwidth) Add(ids::kDetailBandwidth, FormatResourceString(ids::kBandwidthKhz, r.bandwidth / 1000.0));
    if (r.hasFreqDeviation) Add(ids::kDetailDeviation, std::to_wstring(r.freqDeviation) + L" " + Unit(ids::kUnit1));
    if (r.hasSymbolRate) {
        // A symbolRate of 250000 reads 250.00 here and 4.0 as the symbol time below.
        Add(ids::kDetailSymbolRate, FormatWide(L"%.2f ", r.symbolRate / 1000.0) + Unit(ids::kUnit1 + 1));
        // A rate of 0 can be flagged as present; the test avoids dividing by it.
        if (r.symbolRate != 0) {
            Add(ids::kDetailSymbolTime, FormatWide(L"%.1f ", 1000000.0 / static_cast<double>(r.symbolRate)) + Unit(ids::kUnit1 + 2));
        }
    }
    if (r.hasBitsPerSymbol) Add(ids::kDetailBits, std::to_wstring(r.bitsPerSymbol));
    if (r.hasPeriod) Add(ids::kDetailPeriod, FormatWide(L"%.3f ", r.period / 1000.0) + Unit(ids::kUnit1 + 3));
    // The error is a fraction shown in millionths: 0.00002 reads 20.0.
    if (r.hasPllError) Add(ids::kDetailPll, FormatWide(L"%.1f ", static_cast<double>(r.pllError) * 1000000.0) + Unit(ids::kUnit1 + 4));
    if (r.transmitter.phase != 0) {
        Add(ids::kDetailPhase, FormatWide(L"%.3f ", r.transmitter.phase / 1000.0) + Unit(ids::kUnit1 + 3));
    }
    // The sensor gives the pulse duration in microseconds; it is shown in ms like the phase.
    if (r.transmitter.duration != 0) {
        Add(ids::kDetailDuration, FormatWide(L"%.3f ", r.transmitter.duration / 1000.0) + Unit(ids::kUnit1 + 3));
    }
    if (r.hasPulsesPerSecond) Add(ids::kDetailPulses, std::to_wstring(r.pulsesPerSecond) + L" " + Unit(ids::kUnit1 + 5));
    // -1 gives no row; values other than 1 and 2 give the unknown text.
    if (r.transmitter.txType != -1) {
        Add(ids::kDetailRole, LoadResString(r.transmitter.txType == 1   ? ids::kRole1
                                            : r.transmitter.txType == 2 ? ids::kRole2
                                                                        : ids::kUnknownValue));
    }
    if (r.hasGuard) Add(ids::kDetailGuard, std::to_wstring(r.guard) + L" " + Unit(ids::kUnit1 + 6));
    if (r.hasPapr) Add(ids::kDetailPapr, FormatWide(L"%.1f ", static_cast<double>(r.papr)) + Unit(ids::kUnit1 + 7));
    // This is the integer weightedDuty, also kept in duty_; the row from dutyCycle above is a
    // separate value.
    if (r.weightedDuty != 0) Add(ids::kDetailDuty, FormatWide(L"%d ", r.weightedDuty));
}

void ClassifierInfo::GatherNetwork(const NetworkDevice& record, const DeviceSources& sources) {
    const auto& b = static_cast<const Bss&>(record);
    const std::wstring bssid = DeviceTexts::BssidText(b);
    const std::wstring ssid = DeviceTexts::SsidText(b);
    // A network without an SSID is named by its BSSID in brackets, with a leading blank.
    const std::wstring label = ssid.empty() ? L" (" + bssid + L")" : ssid;
    name_ = label;
    const BBCChannel* channel = sources.FindChannel(static_cast<int>(b.channelId));
    const std::wstring channelName = channel ? channel->GetLeastName() : LoadResString(ids::kNotAvailable);
    // Relies on the constructor having set descriptionId_ already; -2 selects the ad hoc word.
    channelText_ = FormatResourceString(ids::kChannelLine, channelName.c_str()) +
                   LoadResString(descriptionId_ == -2 ? ids::kKindAdHoc : ids::kKindAccessPoint);
    Add(542, bssid);
    // This row shows rssi, while AveragePower returns the record's getAvgPower, so the two can
    // differ.
    Add(543, FormatResourceString(ids::kPowerDbm, static_cast<double>(b.rssi)));
    Add(550, bssid);
    Add(551, label);
    Add(ids::kDetailAdHoc, LoadResString(b.capFlag1 != 0 ? ids::kYes : ids::kNo));
    Add(ids::kDetailPrivacy, LoadResString(b.capFlag2 != 0 ? ids::kYes : ids::kNo));
    Add(ids::kDetailInfo, std::to_wstring(b.infoByte5));
    // The minimum is taken while the count is still unsigned, so a huge rateCount is cut to the
    // byte size of rates and cannot turn negative in the cast.
    const int rates = static_cast<int>(std::min<std::uint32_t>(b.rateCount, sizeof b.rates));
    Add(ids::kDetailRates, rates > 0 ? DeviceTexts::RatesText(b.rates, rates) : LoadResString(ids::kNotAvailable));
}

// Writes comma-separated lines with the values in quotes, so a comma inside a value does not split
// it. Empty elements become the blank lines between sections.
std::vector<std::wstring> ClassifierInfo::ExportLines(const std::wstring& caption) const {
    std::vector<std::wstring> lines{caption, L""};
    lines.push_back(LoadResString(interferer_ ? ids::kExportInterferer : ids::kExportNetwork) + L"," + Quoted(name_));
    lines.push_back(LoadResString(ids::kExportAbout) + L"," + Quoted(about_));
    lines.push_back(L"");
    lines.push_back(LoadResString(ids::kExportProperties));
    lines.push_back(LoadResString(ids::kDetailLabelColumn) + L"," + LoadResString(ids::kDetailValueColumn));
    for (const auto& [label, value] : details_) lines.push_back(label + L"," + Quoted(value));
    if (!strings_.empty()) {
        lines.push_back(L"");
        lines.push_back(LoadResString(ids::kExportStrings));
        // One element holding all the strings, with their line breaks inside it.
        lines.push_back(strings_);
    }
    return lines;
}
