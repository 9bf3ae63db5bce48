/*
 * Tallies active interferers and networks by category id, then turns the tally into pie slices by
 * walking the category list. Count is the one place that fills slices_; ExportLines only formats
 * them. A device whose category is not in the list drops out of the pie.
 */
#include "kestrane/src/charts/DevicePie.h"

#include "kestrane/src/charts/DeviceChannelCounts.h"
#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>
#include <map>

namespace charts {

DevicePie DevicePie::Count(const std::vector<Interferer>& interferers, const std::vector<Bss>& networks,
                           const ChannelAxis& axis, const std::vector<ChartCategory>& categories)
{
    std::map<int, int> perCategory;
    for (const Interferer& d : interferers) {
        if (!IsActiveDevice(d))
            continue;
        // Stopping at the first selected channel keeps a device on channels 1, 6 and 11 at one
        // count instead of three.
        for (int i = 0; i < ListedChannels(d); ++i)
            if (axis.PositionOf(d.channels[i]) >= 0) {
                ++perCategory[d.categoryId];
                break;
            }
    }
    for (const Bss& d : networks)
        if (IsActiveDevice(d) && axis.PositionOf(NetworkChannel(d)) >= 0)
            ++perCategory[d.categoryId];
    DevicePie out;
    // A category without a counted device gets no slice, so j is stored to keep its place in the
    // list.
    for (std::size_t j = 0; j < categories.size(); ++j)
        if (const auto it = perCategory.find(categories[j].id); it != perCategory.end())
            out.slices_.push_back({static_cast<int>(j), categories[j].id, categories[j].name, it->second});
    return out;
}

std::wstring DevicePie::ExportLines() const
{
    std::wstring out;
    for (const Slice& s : slices_)
        out += FormatWide(L"%ls,%d\n", s.name.c_str(), s.count);
    return out;
}

} // namespace charts
