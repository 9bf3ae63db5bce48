/*
 * Turns a lowest and a highest level into a whole-number colour range, setting equal levels one
 * unit apart, and gives nothing for unusable levels.
 */
#include "kestrane/src/views/SpectrogramRange.h"

#include <cmath>

namespace views {

std::optional<LevelRange> SpectrogramRange::Fit(float minimum, float maximum, bool percentMarkerTrace)
{
    // The comparisons are negated so that NaN fails them too.
    if (!(minimum < kNoMinimum) || !(maximum > kNoMaximum) || !std::isfinite(minimum) || !std::isfinite(maximum))
        return std::nullopt;
    // Beyond any level a sweep holds; keeps the conversion to int defined.
    constexpr double kLimit = 1e6;
    const auto whole = [](double v) { return static_cast<int>(std::trunc(std::fmax(-kLimit, std::fmin(kLimit, v)))); };
    LevelRange r{whole(double(minimum) + 0.5), whole(double(maximum) + 0.5)};
    // Without the percent trace, 5.2 and 5.4 both round to 5 and give 5..6, while 7.1 and 7.2 give
    // 6..7.
    if (r.top - r.bottom < 1) {
        const int limit = percentMarkerTrace ? 100 : 6;
        if (r.top < limit)
            r.top += 1;
        else
            r.bottom -= 1;
    }
    return r;
}

} // namespace views
