#pragma once

#include "kestrane/src/charts/ChartSources.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace charts {

// What the time charts' panels offer and how a choice maps onto the settings: the ranges, the
// statistics (a choice only for ranges beyond four hours, read from the aggregates), the channels
// and bands, and the device categories by name.
class TimeChartChoices {
public:
    static constexpr std::int32_t kLongestRawRange = 14400;

    static std::vector<std::wstring> RangeTexts();
    // The seconds of a range text; 0 for a text not in the list.
    static std::int32_t RangeOf(const std::wstring& text);
    // The text of a range; empty for seconds not in the list.
    static std::wstring RangeText(std::int32_t seconds);

    static std::vector<std::wstring> StatisticTexts();
    // The maximum's text gives 2, the minimum's 1, anything else 0 (the average).
    static std::int16_t StatisticOf(const std::wstring& text);
    static std::wstring StatisticText(int traceType);
    static bool StatisticEditable(std::int32_t range) { return range > kLongestRawRange; }

    // The duty-cycle-by-channel types in their list order (by category, interferers, total).
    static std::vector<std::wstring> DutyTypeTexts();
    // The position of a type text in that list; -1 when absent.
    static int DutyTypeOf(const std::wstring& text);

    // The monitored channels' names, in catalogue order.
    static std::vector<std::wstring> ChannelNames(const ChartSources& sources);
    // Each monitored band's name followed by its channels' names.
    static std::vector<std::wstring> ChannelAndBandNames(const ChartSources& sources);

    // The device categories by name and by id, the all-devices entry (-100) first.
    struct Categories {
        std::map<std::wstring, int> idOf;
        std::map<int, std::wstring> nameOf;
        // The all-devices text, then the names in plain code-point order.
        std::vector<std::wstring> list;
    };
    static Categories CategoriesOf(const std::vector<ChartCategory>& categories);
};

} // namespace charts
