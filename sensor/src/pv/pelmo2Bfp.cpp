/*
 * Arithmetic on 16-bit mantissas with separate exponents, computed in wider integers and saturated
 * on return. Sums bring both operands to one exponent and stay unnormalised; products are
 * renormalised, and quotients normalise their operands first.
 */
#include "sensor/src/pv/pelmo2Bfp.h"

#include "sensor/src/dsp/dsplbasic.h"
#include "sensor/src/dsp/dsplops.h"

#include <algorithm>
#include <climits>

namespace {

int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// x >> n with rounding for n > 0 (saturating left shift for n < 0).
int64_t shiftRound(int64_t x, int32_t n)
{
    // Multiplying avoids left-shifting a negative value; past 40 places the 32-bit extremes
    // suffice, as callers clip to 16 bits.
    if (n <= 0)
        return n < -40 ? (x > 0 ? INT32_MAX : x < 0 ? INT32_MIN : 0) : x * (int64_t(1) << -n);
    if (n > 40)
        return 0;
    // Ties go towards plus infinity: by one place, 3 gives 2 and -3 gives -1.
    return (x + (int64_t(1) << (n - 1))) >> n;
}

void align(pelmo2Bfp& a, pelmo2Bfp& b)
{
    if (a.e < b.e) {
        a.m = sat16(shiftRound(a.m, b.e - a.e));
        a.e = b.e;
    } else if (b.e < a.e) {
        b.m = sat16(shiftRound(b.m, a.e - b.e));
        b.e = a.e;
    }
}

}  // namespace

pelmo2Bfp pelmo2Bfp::fromQ31(int32_t x)
{
    if (x == 0)
        return {0, 0};
    const int16_t c = dspl_Norm32(x);
    const int64_t n = int64_t(x) << c;
    // Rounding can carry the mantissa to 32768, hence the saturation.
    return {sat16((n + 0x8000) >> 16), -c};
}

pelmo2Bfp operator+(pelmo2Bfp a, pelmo2Bfp b)
{
    align(a, b);
    return {sat16(int32_t(a.m) + b.m), a.e};
}

pelmo2Bfp operator-(pelmo2Bfp a, pelmo2Bfp b)
{
    align(a, b);
    return {sat16(int32_t(a.m) - b.m), a.e};
}

pelmo2Bfp pelmo2Bfp::operator-() const { return {sat16(-int32_t(m)), e}; }

pelmo2Bfp operator*(pelmo2Bfp a, pelmo2Bfp b)
{
    int64_t p = 2 * int64_t(a.m) * b.m;
    if (p == 0)
        return {0, 0};
    // With both mantissas -32768 the doubled product is 2^31, one above the 32-bit range.
    p = std::clamp<int64_t>(p, INT32_MIN, INT32_MAX);
    const int16_t c = dspl_Norm32(static_cast<int32_t>(p));
    const int64_t n = p << c;
    return {sat16((n + 0x8000) >> 16), a.e + b.e - c};
}

pelmo2Bfp pelmo2Bfp::normalised() const
{
    if (m == 0)
        return {0, 0};
    const int16_t c = dspl_Norm16(m);
    return {static_cast<int16_t>(int32_t(m) << c), e - c};
}

pelmo2Bfp operator/(pelmo2Bfp a, pelmo2Bfp b)
{
    a = a.normalised();
    b = b.normalised();
    if (b.m == 0 || a.m == 0)
        return {0, 0};
    const int32_t na = a.m < 0 ? -int32_t(a.m) : a.m, nb = b.m < 0 ? -int32_t(b.m) : b.m;
    // The quotient must stay below 1.0 to fit Q15: 16384 / 16384 becomes 8192 / 16384, 0.5 with
    // exponent 1.
    if (na >= nb) {
        a.m = static_cast<int16_t>(a.m / 2);
        a.e += 1;
    }
    return {dspl_DivS(a.m, b.m), a.e - b.e};
}

// A positive exponent shifts left, so one() reaches 32768 and returns 32767.
int16_t pelmo2Bfp::toQ15() const { return sat16(shiftRound(m, -e)); }
