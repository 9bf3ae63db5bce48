#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class Sweep;

namespace plots {

// Lowest and highest value of one shown sweep.
struct SweepExtent {
    double lo = 0;
    double hi = 0;
};

// The y scale that auto-scale gives a spectrum plot (reference level at the top, dB per division).
struct LevelScale {
    std::int64_t refLevel = 0;
    std::int64_t vScale = 0;
    friend bool operator==(const LevelScale&, const LevelScale&) = default;
};

// The y range that auto-scale gives the duty-cycle plot, in percent.
struct PercentRange {
    std::int64_t bottom = 0;
    std::int64_t top = 0;
    friend bool operator==(const PercentRange&, const PercentRange&) = default;
};

// The y-axis decisions of the spectrum plots.
class PlotScale {
public:
    static constexpr double kLowestLevel = -130.0;
    static constexpr double kHighestLevel = 6.0;

    // Scale and reference level that hold the sweeps (none: the top 100 dB below +6 dBm).
    static LevelScale AutoScaleLevels(const std::vector<SweepExtent>& sweeps, double lowest = kLowestLevel,
                                      double highest = kHighestLevel);
    // Whole tens of percent that hold the sweeps (none: 0 .. 100).
    static PercentRange AutoScalePercent(const std::vector<SweepExtent>& sweeps);
    // Extent of a sweep's finite values; nullopt when it has none.
    static std::optional<SweepExtent> ExtentOf(const float* values, std::uint32_t count);
    static std::optional<SweepExtent> ExtentOf(const Sweep& sweep);
};

} // namespace plots
