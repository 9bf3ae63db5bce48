#include "kestrane/src/charts/DeviceChannelCounts.h"

#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace charts {

bool IsActiveDevice(const NetworkDevice& d) { return d.status != 0; }

namespace {

// The channels a record lists (a network is counted on its first only).
int ListedChannels(const NetworkDevice& d, bool firstOnly)
{
    const int n = std::clamp(d.channelCount, 0, NetworkDevice::kMaxChannels);
    return firstOnly ? std::min(n, 1) : n;
}

} // namespace

DeviceChannelCounts DeviceChannelCounts::Count(const std::vector<Interferer>& interferers,
                                               const std::vector<Bss>& networks, const ChannelAxis& axis,
                                               const std::vector<ChartCategory>& categories)
{
    const int n = axis.Count();
    std::map<int, std::vector<int>> perCategory;
    auto count = [&](const NetworkDevice& d, bool firstOnly) {
        if (!IsActiveDevice(d))
            return;
        for (int i = 0; i < ListedChannels(d, firstOnly); ++i) {
            const int k = axis.PositionOf(d.channels[i]);
            if (k < 0 || k >= n)
                continue;
            auto& counts = perCategory[d.categoryId];
            counts.resize(static_cast<std::size_t>(n), 0);
            ++counts[static_cast<std::size_t>(k)];
        }
    };
    for (const Interferer& d : interferers)
        count(d, false);
    for (const Bss& d : networks)
        count(d, true);

    DeviceChannelCounts out;
    std::vector<int> totals(static_cast<std::size_t>(n), 0);
    for (int j = static_cast<int>(categories.size()) - 1; j >= 0; --j) {
        const ChartCategory& c = categories[static_cast<std::size_t>(j)];
        const auto it = perCategory.find(c.id);
        if (it == perCategory.end())
            continue;
        for (int k = 0; k < n; ++k)
            totals[static_cast<std::size_t>(k)] += it->second[static_cast<std::size_t>(k)];
        out.series_.push_back({j, c.id, c.name, it->second});
    }
    out.largest_ = totals.empty() ? 0 : *std::max_element(totals.begin(), totals.end());
    return out;
}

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
