#pragma once

#include "kestrane/src/charts/ChartSources.h"

#include <map>
#include <vector>

namespace charts {

// The x axis of a by-channel chart: position k is the k-th selected channel; a device's channel
// runtime id finds its position.
class ChannelAxis {
public:
    ChannelAxis() = default;
    explicit ChannelAxis(std::vector<ChartChannel> channels);

    int Count() const { return static_cast<int>(channels_.size()); }
    const ChartChannel& At(int k) const { return channels_.at(static_cast<std::size_t>(k)); }
    // -1 when the runtime id is no selected monitored channel.
    int PositionOf(std::int32_t runtimeId) const;
    // Every s-th channel is labelled: 10 below 5 pixels per channel, 5 below 10, 2 below 20, else 1.
    static int LabelSpacing(int plotWidth, int channels);

private:
    std::vector<ChartChannel> channels_;
    std::map<std::int32_t, int> positions_;
};

} // namespace charts
