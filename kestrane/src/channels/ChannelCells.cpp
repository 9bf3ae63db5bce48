/*
 * Turns a channel's summary into the text, tooltip and alert level of one table cell, and orders
 * summaries by column. Cell chooses the text by column number; metric columns also leave a kind
 * and a value for the single evaluation at its end, while the other columns return early. Cell,
 * SortValue and Less share the same column numbers, so a column that moves has to move in all
 * three.
 */
#include "kestrane/src/channels/ChannelCells.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/core/ResourceText.h"

#include <cwchar>

namespace {

std::wstring Printf(const wchar_t* format, double value) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

// A negative count stands for no value; zero is a real count and is shown as 0.
std::wstring Count(int value) { return value < 0 ? LoadResString(channels::ids::kNoValue) : std::to_wstring(value); }

// The value a column sorts by.
double SortValue(const ChannelSummary& s, int column) {
    // Columns 1 and 2 are compared in Less itself. Column 0 and unknown columns give 0 for every
    // row, which leaves the order to the channel id.
    switch (column) {
    case 3: return s.totalDutyCycle;
    case 4: return s.trustedApMaxPower;
    case 5: return s.interfererMaxPower;
    case 6: return s.snr;
    case 7: return s.trustedApCount;
    case 8: return s.knownApCount;
    case 9: return s.unknownApCount;
    case 10: return s.interfererCount;
    case 11: return s.adHocCount;
    case 12: return s.airQuality;
    default: return 0;
    }
}

} // namespace

// Zero gives an empty text, which Cell replaces with the no-value text. Above 2 GHz the result is
// whole megahertz, cut off and not rounded: 2412000000 gives 2412. At or below it two decimals are
// kept: 915250000 gives 915.25.
std::wstring ChannelCells::FrequencyText(std::int64_t hz) {
    if (hz == 0) return {};
    if (hz > 2000000000LL) return std::to_wstring(hz / 1000000);
    return Printf(L"%.2f", static_cast<double>(hz) / 1000000.0);
}

// Trusted networks, interferers and overlapping networks; known, unknown and ad-hoc networks alone
// are no data of the channel's own.
bool ChannelCells::HasData(const ChannelSummary& row) {
    return row.trustedApCount + row.interfererCount + row.adjacentNetworkCount > 0;
}

ChannelCellInfo ChannelCells::NameOnly(int channelId, int columnId, const std::wstring& name) {
    ChannelCellInfo cell;
    cell.channelId = channelId;
    // Only the name column gets a text here; the other columns stay blank, without the no-value
    // text.
    if (columnId == 0) cell.text = name.empty() ? LoadResString(channels::ids::kNoValue) : name;
    return cell;
}

ChannelCellInfo ChannelCells::Cell(const ChannelSummary& row, int columnId, const std::wstring& name,
                                   CAlertSettings* alerts) {
    ChannelCellInfo cell;
    cell.channelId = row.channelId;
    cell.hasData = HasData(row);
    const std::wstring none = LoadResString(channels::ids::kNoValue);
    const int bss = row.trustedApCount;
    // kind, value and whether the trusted-network count goes with it; kind -1: no evaluation.
    int kind = -1;
    double value = 0;
    bool withCount = false;
    switch (columnId) {
    case 0:
        cell.text = name.empty() ? none : name;
        // The name cell carries the evaluation of the whole row, not of one metric. Without alert
        // settings the level stays at its default.
        if (alerts) cell.level = alerts->EvaluateChannelSummary(row, cell.tooltip);
        return cell;
    case 1: {
        const std::wstring text = FrequencyText(row.centerFrequency);
        cell.text = text.empty() ? none : text;
        return cell;
    }
    case 2: cell.text = row.wifiPresent ? L"Y" : L""; return cell;
    case 3:
        cell.text = Count(row.totalDutyCycle);
        kind = CAlertSettings::kTotalDutyCycle, value = row.totalDutyCycle, withCount = true;
        break;
    case 4:
        // Exactly 0 counts as no reading. This decides only the text: the raw value still goes to
        // the evaluation below.
        cell.text = row.trustedApMaxPower == 0.0f ? none : Printf(L"%.1f", row.trustedApMaxPower);
        kind = CAlertSettings::kBssMaxPower, value = row.trustedApMaxPower;
        break;
    case 5:
        // The limit is inclusive: -92.0 is shown as a number, -92.5 as no value.
        cell.text = row.interfererMaxPower >= -92.0f ? Printf(L"%.1f", row.interfererMaxPower) : none;
        kind = CAlertSettings::kInterfererMaxPower, value = row.interfererMaxPower, withCount = true;
        break;
    case 6:
        // The ratio is shown only with a trusted network on the channel, and -1000 marks a missing
        // one.
        cell.text = bss != 0 && row.snr != -1000.0f ? Printf(L"%.1f", row.snr) : none;
        kind = CAlertSettings::kSnr, value = row.snr, withCount = true;
        break;
    case 7: cell.text = Count(row.trustedApCount), kind = CAlertSettings::kTrustedApCount, value = bss; break;
    case 8: cell.text = Count(row.knownApCount), kind = CAlertSettings::kKnownApCount, value = row.knownApCount; break;
    case 9:
        cell.text = Count(row.unknownApCount), kind = CAlertSettings::kUnknownApCount, value = row.unknownApCount;
        break;
    case 10:
        cell.text = Count(row.interfererCount);
        kind = CAlertSettings::kInterfererCount, value = row.interfererCount, withCount = true;
        break;
    case 11: cell.text = Count(row.adHocCount), kind = CAlertSettings::kAdHocCount, value = row.adHocCount; break;
    case 12:
        // This state replaces the number and sets level 2 directly, so it shows even when there
        // are no alert settings.
        if (row.airQualityState == 2) {
            cell.text = LoadResString(channels::ids::kAirQualityFlagged);
            cell.level = 2;
            return cell;
        }
        cell.text = row.airQuality < 1 ? none : std::to_wstring(row.airQuality);
        kind = CAlertSettings::kAirQuality, value = row.airQuality;
        break;
    default: return cell;
    }
    // Metrics that don't use the trusted-network count pass -1, which keeps them apart from a real
    // count of 0. With 3 interferers and 2 trusted networks, column 10 passes 3 and 2, while
    // column 11 passes its own value and -1.
    if (alerts && kind >= 0) cell.level = alerts->EvaluateChannelMetric(kind, value, withCount ? bss : -1, cell.tooltip);
    return cell;
}

bool ChannelCells::Less(const ChannelSummary& a, const ChannelSummary& b, int columnId) {
    switch (columnId) {
    case 1:
        if (a.centerFrequency != b.centerFrequency) return a.centerFrequency < b.centerFrequency;
        break;
    case 2:
        // Channels with Wi-Fi come first in ascending order.
        if (a.wifiPresent != b.wifiPresent) return a.wifiPresent;
        break;
    default: {
        // Sorting uses the raw numbers, not the displayed text, so a ratio of -1000 sorts below
        // real readings although its cell shows no value.
        const double x = SortValue(a, columnId), y = SortValue(b, columnId);
        if (x != y) return x < y;
    }
    }
    // Equal values fall back to the channel id, so tied rows keep a fixed order: with equal
    // ratios, channel 1 comes before channel 6.
    return a.channelId < b.channelId;
}
