/*
 * Keeps the selected channels in order and maps runtime ids back to their positions.
 */
#include "kestrane/src/charts/ChannelAxis.h"

namespace charts {

ChannelAxis::ChannelAxis(std::vector<ChartChannel> channels) : channels_(std::move(channels))
{
    // A channel with a negative runtime id keeps its position but cannot be looked up; for a
    // duplicate id the first position stays.
    for (int k = 0; k < Count(); ++k)
        if (channels_[static_cast<std::size_t>(k)].runtimeId >= 0)
            positions_.emplace(channels_[static_cast<std::size_t>(k)].runtimeId, k);
}

int ChannelAxis::PositionOf(std::int32_t runtimeId) const
{
    const auto it = positions_.find(runtimeId);
    return it == positions_.end() ? -1 : it->second;
}

int ChannelAxis::LabelSpacing(int plotWidth, int channels)
{
    // Also avoids dividing by zero.
    if (channels <= 0)
        return 1;
    const int w = plotWidth / channels;
    return w < 5 ? 10 : w < 10 ? 5 : w < 20 ? 2 : 1;
}

} // namespace charts
