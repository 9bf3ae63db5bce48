#pragma once

#include "kestrane/src/charts/ChannelAxis.h"

#include <optional>
#include <vector>

class Bss;
class Interferer;

namespace charts {

// The signal-to-noise ratio per channel: the strongest own network (category -6) less the strongest
// interference there (dBm, -93 being the floor), and the value axis that fits the ratios.
class SnrByChannel {
public:
    static constexpr float kFloor = -93.0f;

    static SnrByChannel Compute(const std::vector<Interferer>& interferers, const std::vector<Bss>& networks,
                                const ChannelAxis& axis, bool countCoChannel);

    bool HasSignal() const { return !signal_.empty(); }
    const std::vector<float>& Signal() const { return signal_; }
    const std::vector<float>& Interference() const { return interference_; }
    // The ratio at a position; none where no own network is above the floor.
    std::optional<double> Ratio(int k) const;

    struct Range {
        double bottom = -50, top = 50;
        double step() const { return (top - bottom) / 10; }
    };
    // Steps of 10, 15 or 20 dB per division so that ten divisions hold the ratios and 0 dB; symmetric
    // about 0 dB when that fits.
    static Range AxisFor(double largest, double smallest);
    Range Axis() const;

private:
    std::vector<float> signal_;
    std::vector<float> interference_;
};

} // namespace charts
