#pragma once

#include "kestrane/src/charts/ChannelAxis.h"

#include <vector>

class ChannelCatagorySummary;

namespace charts {

// The duty cycle per channel as the duty-cycle-by-channel chart stacks it. Type 0: one series per
// category, the share no category explains (-3) included; type 1: without that share; type 2: one
// series of the totals. Category series are numbered in reverse category-list order.
class DutyByChannel {
public:
    static constexpr int kUnattributed = -3;

    struct Series {
        int categoryIndex = -1;  // in the category list; -1 for the total
        int categoryId = 0;
        std::wstring name;       // legend text; empty for the total
        std::vector<double> duty; // per channel position, percent (0: no bar)
        std::vector<int> counts;  // devices per channel position
    };

    static DutyByChannel Aggregate(const std::vector<ChannelCatagorySummary>& records, const ChannelAxis& axis,
                                   int type, const std::vector<ChartCategory>& categories, bool wifiMode);

    const std::vector<Series>& GetSeries() const { return series_; }
    int Type() const { return type_; }
    // Export lines: type 2 "channel,duty" rounded; else "channel,category,duty" with one decimal.
    std::wstring ExportLines(const ChannelAxis& axis) const;

private:
    std::vector<Series> series_;
    int type_ = 2;
};

} // namespace charts
