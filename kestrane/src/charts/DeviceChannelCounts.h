#pragma once

#include "kestrane/src/charts/ChannelAxis.h"

#include <vector>

class Bss;
class Interferer;
class NetworkDevice;

namespace charts {

// Active devices per channel and category, as the devices-by-channel chart stacks them: one series
// per category with a device on a selected channel, numbered in reverse category-list order, so that
// the legend (series reversed) lists the categories in list order. A device on several selected
// channels counts once on each.
class DeviceChannelCounts {
public:
    struct Series {
        int categoryIndex = -1; // in the category list (its colour follows it)
        int categoryId = 0;
        std::wstring name;
        std::vector<int> counts; // per channel position
    };

    static DeviceChannelCounts Count(const std::vector<Interferer>& interferers, const std::vector<Bss>& networks,
                                     const ChannelAxis& axis, const std::vector<ChartCategory>& categories);

    const std::vector<Series>& GetSeries() const { return series_; }
    int LargestTotal() const { return largest_; }
    // The value axis' top: ceil((largest + 1) / 10) x 10.
    static double AxisTop(double largest);
    // "channel,category,count" lines under the header, channels in axis order, categories in list order.
    std::wstring ExportLines(const ChannelAxis& axis) const;

private:
    std::vector<Series> series_;
    int largest_ = 0;
};

// Whether a device's record counts: up (active).
bool IsActiveDevice(const NetworkDevice& d);
// The number of channels a record lists (0 when unknown).
int ListedChannels(const NetworkDevice& d);
// A network's own channel (runtime id); its channel list also holds the channels it reaches.
std::int32_t NetworkChannel(const Bss& b);

} // namespace charts
