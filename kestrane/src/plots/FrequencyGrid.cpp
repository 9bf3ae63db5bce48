/*
 * Rounds a frequency range to the RBW grid and widens it when it is too narrow. Normalize rounds
 * both ends first, then adds one RBW at a time on alternating sides, and finally shifts a widened
 * range towards its band.
 */
#include "kestrane/src/plots/FrequencyGrid.h"

namespace plots {

std::int64_t FrequencyGrid::RoundToMultiple(std::int64_t v, std::int64_t r)
{
    if (r <= 0)
        return v;
    std::int64_t rem = v % r;
    // For v = -7 and r = 5 the remainder -2 becomes 3, down is -10, and the result is -5. An exact
    // half goes down.
    if (rem < 0)
        rem += r; // floor remainder, so negative values round like positive ones
    if (rem == 0)
        return v;
    const std::int64_t down = v - rem;
    return 2 * rem > r ? down + r : down;
}

FrequencyRange FrequencyGrid::Normalize(std::int64_t start, std::int64_t stop, std::int64_t centre, std::int64_t rbw,
                                        std::optional<FrequencyRange> band)
{
    const std::int64_t r = rbw > 0 ? rbw : 1;
    FrequencyRange out{RoundToMultiple(start, r), RoundToMultiple(stop, r)};
    if (out.stop - out.start < 3 * r) {
        const std::int64_t span = out.stop - out.start;
        // The first step goes to the side that keeps the range nearer the centre. With r = 10 and
        // start, stop and centre all 100, the steps give 90, 110 and 80, so the range is 80 to
        // 110.
        bool lower = (span == 0 && out.start >= centre) || (span == 2 * r && out.start + r >= centre);
        while (out.stop - out.start < 3 * r) {
            if (lower)
                out.start -= r;
            else
                out.stop += r;
            lower = !lower;
        }
        if (band) {
            // Both ends move by the same amount, so the width is kept: 80 to 110 in a band
            // starting at 95 becomes 95 to 125. Band edges need not be multiples of r.
            if (out.stop <= band->stop && out.start < band->start) {
                out.stop += band->start - out.start;
                out.start = band->start;
            } else if (out.stop > band->stop) {
                out.start -= out.stop - band->stop;
                out.stop = band->stop;
            }
        }
    }
    return out;
}

} // namespace plots
