/*
 * Turns the extents of the shown sweeps into rounded y-axis limits. ExtentOf reduces each sweep to
 * its lowest and highest value, and the two auto-scale functions merge those extents before
 * rounding. Nothing is kept between calls.
 */
#include "kestrane/src/plots/PlotScale.h"

#include "serverLib/Orvex/libsrc/Sweep.h"

#include <algorithm>
#include <cmath>

namespace plots {
namespace {

// Leaves lo and hi untouched when there are no sweeps, so callers can preset defaults.
bool combined(const std::vector<SweepExtent>& sweeps, double& lo, double& hi)
{
    if (sweeps.empty())
        return false;
    lo = sweeps.front().lo;
    hi = sweeps.front().hi;
    for (const SweepExtent& s : sweeps) {
        lo = std::min(lo, s.lo);
        hi = std::max(hi, s.hi);
    }
    return true;
}

// Lowest and highest finite value of count values read by index.
template <typename Read> std::optional<SweepExtent> extentOver(std::uint32_t count, Read read)
{
    std::optional<SweepExtent> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double v = read(i);
        if (!std::isfinite(v))
            continue;
        // Starting from the first finite value, not zero, matters for levels that are all
        // negative.
        if (!out)
            out = SweepExtent{v, v};
        out->lo = std::min(out->lo, v);
        out->hi = std::max(out->hi, v);
    }
    return out;
}

} // namespace

LevelScale PlotScale::AutoScaleLevels(const std::vector<SweepExtent>& sweeps, double lowest, double highest)
{
    double lo = 0, hi = 0;
    if (!combined(sweeps, lo, hi)) {
        hi = highest;
        lo = hi - 100;
    }
    const double h = hi - lo < 1 ? lo + 1 : hi;
    // Sweeps from -93 to -27 give top -25 and bottom -95; 70 / 8 rounds down to 8 dB per division,
    // and ten divisions above the bottom put the reference at -15. With no sweeps, the default
    // limits give reference 5 and scale 10.
    const double top = 5 * std::ceil(h / 5);
    const double bottom = 5 * std::floor(lo / 5);
    const double scale = std::clamp(std::floor((top - bottom) / 8), 1.0, 10.0);
    const double ref = std::clamp(bottom + 10 * scale, lowest, highest);
    return {static_cast<std::int64_t>(ref), static_cast<std::int64_t>(scale)};
}

PercentRange PlotScale::AutoScalePercent(const std::vector<SweepExtent>& sweeps)
{
    double lo = 0, hi = 100;
    combined(sweeps, lo, hi);
    // A flat 100% is widened downwards, giving 90 to 100 instead of 100 to 110. Other flat sweeps
    // widen upwards, so 50 gives 50 to 60.
    if (lo == 100 && hi == 100)
        lo = 99;
    else if (hi - lo < 1)
        hi = lo + 1;
    return {static_cast<std::int64_t>(10 * std::floor(lo / 10)), static_cast<std::int64_t>(10 * std::ceil(hi / 10))};
}

std::optional<SweepExtent> PlotScale::ExtentOf(const float* values, std::uint32_t count)
{
    return extentOver(count, [values](std::uint32_t i) { return values[i]; });
}

std::optional<SweepExtent> PlotScale::ExtentOf(const Sweep& sweep)
{
    return extentOver(sweep.getCount(), [&sweep](std::uint32_t i) { return sweep.valueAt(i); });
}

} // namespace plots
