#pragma once

#include "kestrane/src/plots/GraphBands.h"

#include <functional>
#include <vector>

namespace plots {

// Power of each channel of a channel set from one trace: the sum over the points whose frequency
// lies in the channel (both edges inclusive) of 10^(value/10), in dBm; 0 for a channel no point hit.
class ChannelPower {
public:
    using Reader = std::function<double(int)>;
    static std::vector<double> Compute(const std::vector<GraphChannel>& channels, int points,
                                       const Reader& frequency, const Reader& value);
};

} // namespace plots
