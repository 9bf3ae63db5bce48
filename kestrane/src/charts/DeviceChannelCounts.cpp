/*
 * Tallies active devices by category and channel position, then turns the tallies into stacked
 * series. Count first gathers the numbers in a map keyed by category id, and afterwards walks the
 * category list to name and order them. The export reads the finished series with the same axis
 * that Count was given, since the counts are indexed by its positions.
 */
#include "kestrane/src/charts/DeviceChannelCounts.h"

#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace charts {

bool IsActiveDevice(const NetworkDevice& d) { return d.status != 0; }

int ListedChannels(const NetworkDevice& d) { return std::clamp(d.channelCount, 0, NetworkDevice::kMaxChannels); }

std::int32_t NetworkChannel(const Bss& b) { return static_cast<std::int32_t>(b.channelId); }


DeviceChannelCounts DeviceChannelCounts::Count(const std::vector<Interferer>& interferers,
                                               const std::vector<Bss>& networks, const ChannelAxis& axis,
                                               const std::vector<ChartCategory>& categories)
{
    const int n = axis.Count();
    std::map<int, std::vector<int>> perCategory;
    auto count = [&](const NetworkDevice& d, std::int32_t channel) {
        const int k = axis.PositionOf(channel);
        // Tested before the map is touched, so a category with no device on a selected channel
        // gets no entry and thus no series.
        if (k < 0 || k >= n)
            return;
        auto& counts = perCategory[d.categoryId];
        counts.resize(static_cast<std::size_t>(n), 0);
        ++counts[static_cast<std::size_t>(k)];
    };
    for (const Interferer& d : interferers)
        if (IsActiveDevice(d))
            for (int i = 0; i < ListedChannels(d); ++i)
                count(d, d.channels[i]);
    // A network counts on its own channel, not on those it reaches.
    for (const Bss& d : networks)
        if (IsActiveDevice(d))
            count(d, NetworkChannel(d));

    DeviceChannelCounts out;
    std::vector<int> totals(static_cast<std::size_t>(n), 0);
    // Walks backwards: if categories 0 and 2 of three have devices, the series come out as 2, 0.
    // Devices whose category is not in the list enter neither a series nor the totals.
    for (int j = static_cast<int>(categories.size()) - 1; j >= 0; --j) {
        const ChartCategory& c = categories[static_cast<std::size_t>(j)];
        const auto it = perCategory.find(c.id);
        if (it == perCategory.end())
            continue;
        for (int k = 0; k < n; ++k)
            totals[static_cast<std::size_t>(k)] += it->second[static_cast<std::size_t>(k)];
        out.series_.push_back({j, c.id, c.name, it->second});
    }
    // The tallest stack, not the largest single count: 2 and 3 devices of two categories on one
    // channel give 5.
    out.largest_ = totals.empty() ? 0 : *std::max_element(totals.begin(), totals.end());
    return out;
}

// Adding 1 keeps the top above the tallest stack: 9 gives 10, while 10 gives 20.
double DeviceChannelCounts::AxisTop(double largest) { return std::ceil((largest + 1) / 10) * 10; }

std::wstring DeviceChannelCounts::ExportLines(const ChannelAxis& axis) const
{
    std::wstring out;
    for (int k = 0; k < axis.Count(); ++k)
        for (auto s = series_.rbegin(); s != series_.rend(); ++s)
            if (const int c = s->counts[static_cast<std::size_t>(k)]; c > 0)
                out += FormatWide(L"%ls,%ls,%d\n", axis.At(k).name.c_str(), s->name.c_str(), c);
    return out;
}

} // namespace charts
