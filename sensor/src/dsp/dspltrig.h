// Compile-time cosines of whole steps of a turn, for the library's fixed tables. Accurate to a few
// units in the last place of a long double, far inside what rounding to 16 bits can tell apart.
#pragma once

#include <cstdint>

namespace dspl_trig {

// Taylor series of cos (even) or sin (odd) at x, |x| <= pi/4, to below 2^-64 relative.
constexpr long double series(long double x, bool sine)
{
    const long double x2 = x * x;
    long double term = sine ? x : 1.0L;
    long double sum = term;
    for (int k = sine ? 2 : 1; k < 40; k += 1) {
        const int a = sine ? 2 * k - 2 : 2 * k - 1;  // term *= -x^2 / (a (a + 1))
        term = -term * x2 / (static_cast<long double>(a) * (a + 1));
        sum += term;
        if (term == 0.0L)
            break;
    }
    return sum;
}

// cos(2 pi i / steps) for steps a multiple of 8: the angle is folded into the first octant with
// exact integer arithmetic, so symmetric entries come out exactly symmetric.
constexpr long double cosTurn(int64_t i, int64_t steps)
{
    constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;
    i %= steps;
    if (i < 0)
        i += steps;
    bool negate = false;
    if (i > steps / 2)
        i = steps - i;  // cos is even about the half turn
    if (i > steps / 4) {
        i = steps / 2 - i;  // cos(pi - a) = -cos(a)
        negate = true;
    }
    // Now 0 <= i <= steps / 4; beyond the octant use the sine of the complement.
    const bool sine = i > steps / 8;
    const int64_t j = sine ? steps / 4 - i : i;
    const long double v = series(kTwoPi * static_cast<long double>(j) / static_cast<long double>(steps), sine);
    return negate ? -v : v;
}

// sin(2 pi i / steps) = cos(2 pi (i - steps / 4) / steps).
constexpr long double sinTurn(int64_t i, int64_t steps)
{
    return cosTurn(i - steps / 4, steps);
}

// Nearest integer, halves away from zero (as lround).
constexpr int32_t roundHalfAway(long double v)
{
    return v >= 0.0L ? static_cast<int32_t>(v + 0.5L) : -static_cast<int32_t>(-v + 0.5L);
}

}  // namespace dspl_trig
