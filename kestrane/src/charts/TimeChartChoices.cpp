/*
 * Translates between the texts a panel shows and the numbers the chart settings store, for ranges,
 * statistics, duty types and device categories, and lists the channel names. The functions keep no
 * state: texts are loaded from the resources on each call and matched as whole strings, so a
 * choice must be the exact text offered. Small tables fix the order, and a position in a table
 * doubles as a string id offset or a type number.
 */
#include "kestrane/src/charts/TimeChartChoices.h"

#include "kestrane/src/charts/CChartTraceSettingsDvT.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"

#include <algorithm>
#include <array>

namespace charts {
namespace {

// Positions count: RangeTexts and RangeText add the index to ids::kRange10Min, so the string ids
// must run consecutively in this order. 3600 at index 2 uses kRange10Min + 2.
constexpr std::array<std::int32_t, 6> kRanges = {600, 1800, 3600, 14400, 28800, 86400};
// Average, minimum, maximum: the list order and the trace types 0, 1, 2.
constexpr std::array<std::uint32_t, 3> kStatistics = {ids::kStatAverage, ids::kStatMin, ids::kStatMax};
// The index is the number DutyTypeOf returns, in line with DutyByChannel::Aggregate, where 1
// leaves out the unattributed share and 2 is the total.
constexpr std::array<std::uint32_t, 3> kDutyTypes = {ids::kDutyByCategory, ids::kDutyInterferers, ids::kDutyTotal};

} // namespace

std::vector<std::wstring> TimeChartChoices::RangeTexts()
{
    std::vector<std::wstring> texts;
    for (std::size_t i = 0; i < kRanges.size(); ++i)
        texts.push_back(LoadResString(ids::kRange10Min + static_cast<std::uint32_t>(i)));
    return texts;
}

std::int32_t TimeChartChoices::RangeOf(const std::wstring& text)
{
    const std::vector<std::wstring> texts = RangeTexts();
    const auto it = std::find(texts.begin(), texts.end(), text);
    return it == texts.end() ? 0 : kRanges[static_cast<std::size_t>(it - texts.begin())];
}

std::wstring TimeChartChoices::RangeText(std::int32_t seconds)
{
    const auto it = std::find(kRanges.begin(), kRanges.end(), seconds);
    return it == kRanges.end() ? std::wstring()
                               : LoadResString(ids::kRange10Min + static_cast<std::uint32_t>(it - kRanges.begin()));
}

std::vector<std::wstring> TimeChartChoices::StatisticTexts()
{
    std::vector<std::wstring> texts;
    for (std::uint32_t id : kStatistics)
        texts.push_back(LoadResString(id));
    return texts;
}

std::int16_t TimeChartChoices::StatisticOf(const std::wstring& text)
{
    if (text == LoadResString(ids::kStatMax))
        return 2;
    return text == LoadResString(ids::kStatMin) ? 1 : 0;
}

std::wstring TimeChartChoices::StatisticText(int traceType)
{
    // Trace types other than 1 and 2 read as the average, mirroring StatisticOf.
    return LoadResString(traceType == 1 ? ids::kStatMin : traceType == 2 ? ids::kStatMax : ids::kStatAverage);
}

std::vector<std::wstring> TimeChartChoices::DutyTypeTexts()
{
    std::vector<std::wstring> texts;
    for (std::uint32_t id : kDutyTypes)
        texts.push_back(LoadResString(id));
    return texts;
}

int TimeChartChoices::DutyTypeOf(const std::wstring& text)
{
    const std::vector<std::wstring> texts = DutyTypeTexts();
    const auto it = std::find(texts.begin(), texts.end(), text);
    return it == texts.end() ? -1 : static_cast<int>(it - texts.begin());
}

std::vector<std::wstring> TimeChartChoices::ChannelNames(const ChartSources& sources)
{
    std::vector<std::wstring> names;
    for (const ChartBand& b : sources.MonitoredBands())
        for (const ChartChannel& c : b.channels)
            names.push_back(c.name);
    return names;
}

std::vector<std::wstring> TimeChartChoices::ChannelAndBandNames(const ChartSources& sources)
{
    std::vector<std::wstring> names;
    for (const ChartBand& b : sources.MonitoredBands()) {
        names.push_back(b.band.name);
        for (const ChartChannel& c : b.channels)
            names.push_back(c.name);
    }
    return names;
}

TimeChartChoices::Categories TimeChartChoices::CategoriesOf(const std::vector<ChartCategory>& categories)
{
    Categories out;
    const std::wstring all = LoadResString(ids::kAllDevices);
    out.idOf[all] = CChartTraceSettingsDvT::kAllDevices;
    out.nameOf[CChartTraceSettingsDvT::kAllDevices] = all;
    std::vector<std::wstring> names;
    // If two categories share a name, idOf keeps the last id while the list shows the name twice.
    // An id equal to kAllDevices would replace the all-devices text in nameOf.
    for (const ChartCategory& c : categories) {
        out.idOf[c.name] = c.id;
        out.nameOf[c.id] = c.name;
        names.push_back(c.name);
    }
    // Sorting the names apart from the all-devices text keeps that text first, whatever its
    // spelling.
    std::sort(names.begin(), names.end());
    out.list.push_back(all);
    out.list.insert(out.list.end(), names.begin(), names.end());
    return out;
}

} // namespace charts
