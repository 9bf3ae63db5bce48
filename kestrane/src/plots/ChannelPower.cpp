/*
 * Integrates a trace over each channel by adding linear powers and converting the sums back to
 * dBm.
 */
#include "kestrane/src/plots/ChannelPower.h"

#include <cmath>

namespace plots {

std::vector<double> ChannelPower::Compute(const std::vector<GraphChannel>& channels, int points,
                                          const Reader& frequency, const Reader& value)
{
    std::vector<double> power(channels.size(), 0.0);
    for (int i = 0; i < points; ++i) {
        const double f = frequency(i);
        const double v = value(i);
        if (!std::isfinite(v))
            continue; // a gap adds nothing
        // No early exit: channels may overlap, and a point then counts in full for each channel
        // that contains it.
        for (std::size_t c = 0; c < channels.size(); ++c)
            if (channels[c].contains(f))
                power[c] += std::pow(10.0, v / 10.0);
    }
    // Levels can't be added in dB: two points at -60 dBm sum to 2e-6 mW, which is about -57 dBm.
    // Untouched sums stay 0, which also keeps log10 away from zero.
    for (double& p : power)
        if (p > 0)
            p = 10.0 * std::log10(p);
    return power;
}

} // namespace plots
