/*
 * Sums duty-cycle records into one array per category, or one array of totals, indexed by position
 * on the channel axis. Aggregate builds the series in the reverse of the category list and
 * ExportLines walks them backwards, so the export comes out in list order. Both calls must use the
 * same axis, because a series holds positions, not channel ids.
 */
#include "kestrane/src/charts/DutyByChannel.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"

#include <cmath>
#include <map>

namespace charts {

DutyByChannel DutyByChannel::Aggregate(const std::vector<ChannelCatagorySummary>& records, const ChannelAxis& axis,
                                       int type, const std::vector<ChartCategory>& categories, bool wifiMode)
{
    const auto n = static_cast<std::size_t>(axis.Count());
    struct Sums {
        std::vector<double> duty;
        std::vector<int> counts;
    };
    std::map<int, Sums> sums;
    for (const ChannelCatagorySummary& r : records) {
        if (r.categoryId == kUnattributed && type == 1)
            continue;
        const int k = axis.PositionOf(r.channelId);
        if (k < 0)
            continue;
        // Type 2 sends every category to key 0, the -3 share included: 60 for category 1 and 10
        // for -3 on one channel add up to 70. The arrays get their length on first use; later
        // resizes change nothing.
        Sums& s = sums[type == 2 ? 0 : r.categoryId];
        s.duty.resize(n, 0.0);
        s.counts.resize(n, 0);
        s.duty[static_cast<std::size_t>(k)] += r.dutyCycle;
        s.counts[static_cast<std::size_t>(k)] += r.count;
    }
    DutyByChannel out;
    out.type_ = type;
    if (type == 2) {
        if (const auto it = sums.find(0); it != sums.end())
            out.series_.push_back({-1, 0, {}, it->second.duty, it->second.counts});
        return out;
    }
    // Series come from the list, so records under an id that is not listed, -3 among them, are
    // summed but not shown.
    for (int j = static_cast<int>(categories.size()) - 1; j >= 0; --j) {
        const ChartCategory& c = categories[static_cast<std::size_t>(j)];
        const auto it = sums.find(c.id);
        if (it == sums.end())
            continue;
        const std::wstring name = c.id == kUnattributed
                                      ? LoadResString(wifiMode ? ids::kUnattributedWifi : ids::kUnattributedOther)
                                      : c.name;
        out.series_.push_back({j, c.id, name, it->second.duty, it->second.counts});
    }
    return out;
}

std::wstring DutyByChannel::ExportLines(const ChannelAxis& axis) const
{
    std::wstring out;
    for (int k = 0; k < axis.Count(); ++k)
        for (auto s = series_.rbegin(); s != series_.rend(); ++s) {
            const double v = s->duty[static_cast<std::size_t>(k)];
            if (v <= 0)
                continue;
            if (type_ == 2)
                out += FormatWide(L"%ls,%d\n", axis.At(k).name.c_str(), static_cast<int>(std::lround(v)));
            else
                out += FormatWide(L"%ls,%ls,%.1f\n", axis.At(k).name.c_str(), s->name.c_str(), v);
        }
    return out;
}

} // namespace charts
