/*
 * Works out signal and interference per channel and a value axis for their difference. Compute
 * fills both arrays, Ratio subtracts them, and Axis collects the ratios and hands their extremes
 * to AxisFor. The interference array has a value for each position, while the signal array stays
 * empty until an own network is found on the axis, so its size also bounds Ratio and Axis.
 */
#include "kestrane/src/charts/SnrByChannel.h"

#include "kestrane/src/charts/DeviceChannelCounts.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>
#include <cmath>

namespace charts {

SnrByChannel SnrByChannel::Compute(const std::vector<Interferer>& interferers, const std::vector<Bss>& networks,
                                   const ChannelAxis& axis, bool countCoChannel)
{
    SnrByChannel out;
    const auto n = static_cast<std::size_t>(axis.Count());
    out.interference_.assign(n, kFloor);
    auto interfere = [&](int k, float p) {
        if (k >= 0)
            out.interference_[static_cast<std::size_t>(k)] = std::max(out.interference_[static_cast<std::size_t>(k)], p);
    };
    for (const Interferer& d : interferers)
        if (IsActiveDevice(d))
            for (int i = 0; i < ListedChannels(d); ++i)
                interfere(axis.PositionOf(d.channels[i]), d.getAvgPower());
    for (const Bss& d : networks) {
        if (!IsActiveDevice(d))
            continue;
        const int k = axis.PositionOf(NetworkChannel(d));
        const float p = d.getAvgPower();
        if (d.categoryId == -6) {
            if (k >= 0) {
                if (out.signal_.empty())
                    out.signal_.assign(n, kFloor);
                float& s = out.signal_[static_cast<std::size_t>(k)];
                // The weaker of two own networks on a channel becomes interference when co-channel
                // counts: after -60, a -50 dBm network takes the signal and -60 goes to interfere.
                // A lone network at -95 leaves the signal at the floor, and Ratio then reports
                // none.
                float displaced = p;
                if (p > s) {
                    displaced = s;
                    s = p;
                }
                if (countCoChannel && displaced > kFloor)
                    interfere(k, displaced);
            }
        } else if (countCoChannel) {
            interfere(k, p);
        }
        for (int i = 0; i < ListedChannels(d); ++i) {
            const int other = d.channels[i] == NetworkChannel(d) ? -1 : axis.PositionOf(d.channels[i]);
            if (other < 0)
                continue;
            const ChartChannel& c = axis.At(other);
            interfere(other, d.getPower(static_cast<int>((c.startHz + (c.stopHz - c.startHz) / 2) / 1000000)));
        }
    }
    return out;
}

std::optional<double> SnrByChannel::Ratio(int k) const
{
    if (k < 0 || static_cast<std::size_t>(k) >= signal_.size() || signal_[static_cast<std::size_t>(k)] <= kFloor)
        return std::nullopt;
    // A signal of -50 dBm against an untouched floor of -93 gives 43 dB.
    return static_cast<double>(signal_[static_cast<std::size_t>(k)]) - interference_[static_cast<std::size_t>(k)];
}

SnrByChannel::Range SnrByChannel::AxisFor(double largest, double smallest)
{
    double s = 20, top = 0, bottom = std::min(smallest, 0.0);
    bool fits = false;
    for (double step : {10.0, 15.0, 20.0}) {
        top = std::ceil(std::max(largest, 0.0) / step) * step;
        // The comparison is strict, so ratios of 50 and -50 do not fit at 10 dB per step; at 15 dB
        // top is 60, and 60 - 150 = -90 lies below -50.
        if (top - 10 * step < bottom) {
            s = step;
            fits = true;
            break;
        }
    }
    if (!fits)
        top = std::ceil(std::max(largest, 0.0) / s) * s;
    const double w = 10 * s;
    if (w / 2 < top || -w / 2 > bottom) {
        // Splits the unused height between both ends. For ratios of 62 and 12, top is 70 and
        // bottom 0 at 10 dB steps, 30 dB are spare, t is 85, and the axis becomes -10 to 90.
        const double t = top + (bottom + w - top) / 2;
        top = std::ceil(t / s) * s;
        return {top - w, top};
    }
    return {-w / 2, w / 2};
}

SnrByChannel::Range SnrByChannel::Axis() const
{
    double largest = -100, smallest = 100;
    bool any = false;
    for (int k = 0; k < static_cast<int>(signal_.size()); ++k)
        if (const auto r = Ratio(k)) {
            largest = std::max(largest, *r);
            smallest = std::min(smallest, *r);
            any = true;
        }
    return any ? AxisFor(largest, smallest) : Range{};
}

} // namespace charts
