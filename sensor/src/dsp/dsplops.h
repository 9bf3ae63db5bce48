// Inline operators that the daemon's modules carry as their own copies (the library
// entry points of dsplbasic.h take their arguments on the stack; these are inlined).
// They behave exactly like the library's operators: no saturation unless stated.
#pragma once

#include <cmath>
#include <cstdint>

namespace dspl_detail {
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
}  // namespace dspl_detail

// a - b, wrapping.
inline int32_t dspl_Sub32(int32_t a, int32_t b)
{
    return dspl_detail::wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// c + 2 * a * b.
inline int32_t dspl_Mac32(int32_t c, int16_t a, int16_t b)
{
    return dspl_detail::wrap(static_cast<uint32_t>(c) + (static_cast<uint32_t>(a * b) << 1));
}

// c - 2 * a * b.
inline int32_t dspl_Msu32(int32_t c, int16_t a, int16_t b)
{
    return dspl_detail::wrap(static_cast<uint32_t>(c) - (static_cast<uint32_t>(a * b) << 1));
}

// x >> n for n > 0 (arithmetic), x << -n otherwise.
inline int32_t dspl_Shr32(int32_t x, int32_t n)
{
    if (n > 0)
        return x >> (n > 31 ? 31 : n);
    return -n >= 32 ? 0 : dspl_detail::wrap(static_cast<uint32_t>(x) << -n);
}

// x << n for n > 0, x >> -n otherwise.
inline int32_t dspl_Shl32(int32_t x, int32_t n)
{
    return dspl_Shr32(x, -n);
}

// Rounding right shift: (x + 2^(n-1)) >> n for n > 0, x << -n otherwise.
inline int32_t dspl_ShrRound32(int32_t x, int32_t n)
{
    if (n <= 0 || n > 31)
        return dspl_Shr32(x, n);
    return dspl_detail::wrap(static_cast<uint32_t>(x) + (1u << (n - 1))) >> n;
}

// 16-bit rounding shift: ((x << 16) + 2^(n + 15)) >> n >> 16 for n > 0, (x << 16 << -n) >> 16 otherwise.
inline int16_t dspl_ShrRound16(int16_t x, int32_t n)
{
    uint32_t h = static_cast<uint32_t>(x) << 16;
    if (n > 0) {
        if (n > 16)
            return static_cast<int16_t>(dspl_detail::wrap(h) >> 31);  // all sign after the rounding bit leaves
        return static_cast<int16_t>((dspl_detail::wrap(h + (1u << (n + 15))) >> n) >> 16);
    }
    uint32_t v = -n >= 32 ? 0 : h << -n;
    return static_cast<int16_t>(dspl_detail::wrap(v) >> 16);
}

// -x, wrapping.
inline int32_t dspl_Negate32(int32_t x)
{
    return dspl_detail::wrap(0u - static_cast<uint32_t>(x));
}

// Fractional 32 x 32 product 2 * a * b / 2^32 from the 16-bit halves of |a| and |b|.
inline int32_t dspl_MultFrac32(int32_t a, int32_t b)
{
    uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
    uint32_t ah = ua >> 16, al = ua & 0xFFFF;
    uint32_t bh = ub >> 16, bl = ub & 0xFFFF;
    uint32_t t = ((al * bl + 0x8000u) >> 16) + bh * al;
    uint32_t u = ((t + bl * ah + 0x8000u) >> 16) + bh * ah;
    uint32_t r = u << 1;
    if ((a < 0) != (b < 0))
        r = 0u - r;
    return dspl_detail::wrap(r);
}

// Fractional 32 x 16 product: a times b << 16.
inline int32_t dspl_MultFrac32x16(int32_t a, int16_t b)
{
    return dspl_MultFrac32(a, dspl_detail::wrap(static_cast<uint32_t>(b) << 16));
}

// Q15 quotient a / b for |a| <= |b|: 0x7FFF (or -0x8000 with differing signs) when |a| = |b|.
inline int16_t dspl_DivS(int16_t a, int16_t b)
{
    if (a == 0)
        return 0;
    int32_t na = a < 0 ? -int32_t{a} : a;
    int32_t nb = b < 0 ? -int32_t{b} : b;
    bool negative = (a < 0) != (b < 0);
    if (na == nb)
        return negative ? int16_t{-0x8000} : int16_t{0x7FFF};
    int32_t q = 0;
    int32_t rem = na;
    for (int i = 0; i < 15; ++i) {
        q <<= 1;
        rem <<= 1;
        if (rem >= nb) {
            rem -= nb;
            q += 1;
        }
    }
    return static_cast<int16_t>(negative ? -q : q);
}

// Double to Q15: floor(x * 32768 + 0.5), held to [-32768, 32767].
inline int16_t dspl_ToQ15(double x)
{
    double y = x * 32768.0 + 0.5;
    if (y >= 32768.0)
        return 32767;
    if (y <= -32768.0)
        return -32768;
    return static_cast<int16_t>(std::floor(y));
}
