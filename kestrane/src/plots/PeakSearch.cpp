/*
 * Finds the maxima of a trace in one pass and steps a marker between them. Build stores the same
 * peaks twice, in point order and by level, and FindPeak walks whichever list the caller picks.
 * FindNearestPoint uses none of that state.
 */
#include "kestrane/src/plots/PeakSearch.h"

#include <algorithm>
#include <cmath>

namespace plots {

void PeakSearch::Forget()
{
    byPosition_.clear();
    byLevel_.clear();
    built_ = false;
}

void PeakSearch::Build(int count, const Reader& value, const Reader& x, double d)
{
    Forget();
    // Set before the count check, so an empty trace also counts as built, with no peaks.
    built_ = true;
    if (count <= 0)
        return;
    double g = value(0);
    double gx = x(0);
    // g is the running extreme, the highest value while rising and the lowest while falling. With
    // d = 5, levels 0, 10, 4, 6, 12, 3 give peaks 10 and 12: the rise from 4 to 6 is too small to
    // change direction.
    int m = 0;
    bool rising = true;
    auto take = [&](int i, double u) {
        g = u;
        m = i;
        gx = x(i);
    };
    for (int i = 1; i < count; ++i) {
        const double u = value(i);
        if (u - g >= d) {
            rising = true;
            take(i, u);
        } else if (!rising) {
            if (u < g)
                take(i, u);
        } else if (g - u >= d) {
            byPosition_.push_back({m, g, gx});
            rising = false;
            take(i, u);
        } else if (u > g) {
            take(i, u);
        }
    }
    // A trace that ends while rising has its last high point added here, without a fall after it.
    if (rising)
        byPosition_.push_back({m, g, gx});
    byLevel_ = byPosition_;
    std::stable_sort(byLevel_.begin(), byLevel_.end(), [](const Peak& a, const Peak& b) {
        return a.level != b.level ? a.level < b.level : a.x < b.x;
    });
}

double PeakSearch::FindPeak(double probeLevel, double probeX, bool towardsLower, bool jumpToEnd, bool byLevel) const
{
    const std::vector<Peak>& list = byLevel ? byLevel_ : byPosition_;
    if (list.empty())
        return probeX;
    const int last = static_cast<int>(list.size()) - 1;
    if (jumpToEnd)
        return towardsLower ? list.front().x : list.back().x;
    // Must order peaks exactly as the list is sorted, or the scan below stops at the wrong place.
    auto before = [byLevel](const Peak& a, double level, double x) {
        if (byLevel && a.level != level)
            return a.level < level;
        return a.x < x;
    };
    auto equal = [byLevel](const Peak& a, double level, double x) { return a.x == x && (!byLevel || a.level == level); };
    int i = 0;
    while (i <= last && before(list[static_cast<std::size_t>(i)], probeLevel, probeX))
        ++i; // lists are short: a few dozen peaks at most
    // With peaks at x 10, 20 and 30, a probe on 20 moves to 10 or 30, while one at 25 moves to 20
    // or 30. At either end the move stays on the outermost peak.
    int chosen;
    if (i <= last && equal(list[static_cast<std::size_t>(i)], probeLevel, probeX))
        chosen = towardsLower ? std::max(i - 1, 0) : std::min(i + 1, last);
    else
        chosen = towardsLower ? std::max(i - 1, 0) : std::min(i, last);
    return list[static_cast<std::size_t>(chosen)].x;
}

int PeakSearch::FindNearestPoint(int count, const Reader& x, double at)
{
    if (count <= 1)
        return 0;
    int lo = 0, hi = count - 1;
    // Halves the range until lo and hi are neighbours around the probe, which needs ascending x
    // values.
    while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        if (at > x(mid))
            lo = mid;
        else
            hi = mid;
    }
    // The neighbour on the side of the probe replaces lo when strictly nearer.
    if (std::fabs(x(hi) - at) < std::fabs(at - x(lo)))
        return hi;
    return lo;
}

} // namespace plots
