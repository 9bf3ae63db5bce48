#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Sweep;

// One peak of a sweep.
struct SpectrumPeak {
    int64_t frequencyHz; // the point's frequency
    float levelDbm;      // its value
    uint32_t point;      // its index in the sweep
};

// The frequency of point i of n points over [lowHz, highHz]: FFT bins sit at low + i x width.
int64_t pointFrequencyHz(int64_t lowHz, int64_t highHz, uint32_t points, uint32_t i);

// The strongest local maxima standing at least minRiseDb over the sweep's median, strongest
// first, at most maxPeaks, none within separationHz of a stronger one.
std::vector<SpectrumPeak> findSpectrumPeaks(const Sweep& sweep, uint32_t points, int64_t lowHz, int64_t highHz,
                                            float minRiseDb, int64_t separationHz, size_t maxPeaks);
