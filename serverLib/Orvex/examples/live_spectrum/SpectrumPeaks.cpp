/*
 * Finds the strongest separate peaks of a sweep in three passes: estimate the floor as the median,
 * collect local maxima far enough above it, then accept them from strongest to weakest while
 * dropping close neighbours.
 */
#include "serverLib/Orvex/examples/live_spectrum/SpectrumPeaks.h"

#include "serverLib/Orvex/libsrc/Sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int64_t pointFrequencyHz(int64_t lowHz, int64_t highHz, uint32_t points, uint32_t i)
{
    if (points == 0)
        return lowHz;
    // With 4 points over 0 to 100 Hz the results are 0, 25, 50 and 75: highHz itself is not
    // reached.
    return lowHz + static_cast<int64_t>(static_cast<double>(highHz - lowHz) * i / points);
}

std::vector<SpectrumPeak> findSpectrumPeaks(const Sweep& sweep, uint32_t points, int64_t lowHz, int64_t highHz,
                                            float minRiseDb, int64_t separationHz, size_t maxPeaks)
{
    std::vector<SpectrumPeak> out;
    const uint32_t n = std::min(points, sweep.getCount());
    if (n < 3)
        return out;
    std::vector<float> values(n);
    for (uint32_t i = 0; i < n; ++i)
        values[i] = sweep.valueAt(i);
    // nth_element reorders its input, so it works on a copy; the search below needs the values in
    // sweep order.
    std::vector<float> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
    const float floor = sorted[n / 2];

    std::vector<SpectrumPeak> candidates;
    for (uint32_t i = 0; i < n; ++i) {
        const float v = values[i];
        if (!std::isfinite(v) || v < floor + minRiseDb)
            continue;
        const bool left = i == 0 || v >= values[i - 1];
        // Using >= on the left and > on the right picks one point from a flat top: -60, -40, -40,
        // -60 yields index 2 only.
        const bool right = i + 1 == n || v > values[i + 1];
        if (left && right)
            candidates.push_back({pointFrequencyHz(lowHz, highHz, points, i), v, i});
    }
    // Equal levels keep their sweep order, so the lower index is tried first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SpectrumPeak& a, const SpectrumPeak& b) { return a.levelDbm > b.levelDbm; });
    for (const SpectrumPeak& c : candidates) {
        if (out.size() >= maxPeaks)
            break;
        // Only accepted peaks block others. With 5 MHz separation and falling levels at 2437, 2440
        // and 2443 MHz, 2440 is dropped and 2443 stays.
        const bool near = std::any_of(out.begin(), out.end(), [&](const SpectrumPeak& p) {
            return std::llabs(p.frequencyHz - c.frequencyHz) < separationHz;
        });
        if (!near)
            out.push_back(c);
    }
    return out;
}
