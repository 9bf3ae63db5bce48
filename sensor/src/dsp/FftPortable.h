// The split-radix pass of the fixed-point FFT in plain C++: the portable path of a plan, the path
// of a record without a plan, and the rounding and truncating pass forms. Included only by files
// built for the baseline processor.
#pragma once

#include <bit>
#include <cstdint>

namespace dspl::fftport {

enum class Rotation { Shortcut, Trunc, Round };

// The rotations of one pass level (twiddle stride b): cos and sin of k*b and of 3k*b for k < n/4.
struct LevelTwiddles {
    const int16_t* c1;
    const int16_t* s1;
    const int16_t* c3;
    const int16_t* s3;
    int32_t step1;  // distance between entries k and k + 1 of c1 and s1
    int32_t step3;  // the same for c3 and s3
};

// Twiddles read where a record keeps them: entry m is (sin, cos, cos, -sin) at 4m.
struct RecordTwiddles {
    const int16_t* twiddle;
    static constexpr bool kContiguous = false;
    LevelTwiddles at(int32_t b) const { return {twiddle + 1, twiddle, twiddle + 1, twiddle, 4 * b, 12 * b}; }
};

// Twiddles a plan gathered per level, each level's c1, s1, c3, s3 one after the other.
struct GatheredTwiddles {
    const int16_t* base;
    const int32_t* offset;  // start of each level (level = log2 b) in base
    int32_t n;              // transform size
    static constexpr bool kContiguous = true;
    LevelTwiddles at(int32_t b) const
    {
        const int32_t q = n / (4 * b);
        const int16_t* c1 = base + offset[std::countr_zero(static_cast<uint32_t>(b))];
        return {c1, c1 + q, c1 + 2 * q, c1 + 3 * q, 1, 1};
    }
};

// Halved sum and difference of a pair, in place (the last butterfly of every branch).
inline void butterfly(int16_t* re, int16_t* im)
{
    int32_t r0 = re[0], r1 = re[1], i0 = im[0], i1 = im[1];
    re[0] = static_cast<int16_t>((r0 + r1) >> 1);
    re[1] = static_cast<int16_t>((r0 - r1) >> 1);
    im[0] = static_cast<int16_t>((i0 + i1) >> 1);
    im[1] = static_cast<int16_t>((i0 - i1) >> 1);
}

// Halved sums into the first half, halved differences into the second.
inline void halveSplit(int16_t* __restrict re, int16_t* __restrict im, int32_t h)
{
    int16_t* __restrict re2 = re + h;
    int16_t* __restrict im2 = im + h;
    for (int32_t j = 0; j < h; ++j) {
        int32_t ar = re[j], br = re2[j], ai = im[j], bi = im2[j];
        re[j] = static_cast<int16_t>((ar + br) >> 1);
        re2[j] = static_cast<int16_t>((ar - br) >> 1);
        im[j] = static_cast<int16_t>((ai + bi) >> 1);
        im2[j] = static_cast<int16_t>((ai - bi) >> 1);
    }
}

// A rotated component: the 32-bit sum narrowed by truncation or rounding. The sum cannot
// overflow: both factors are 16-bit and a twiddle at most 32767 in magnitude.
template <Rotation R>
inline int16_t narrow(int32_t p)
{
    if (R == Rotation::Round)
        return static_cast<int16_t>(((p >> 14) + 1) >> 1);
    return static_cast<int16_t>(p >> 15);
}

// For k from k0 on: Z1 = d - i*e rotated by W(k*b), Z3 = d + i*e by W(3k*b).
template <Rotation R, bool Contiguous>
inline void rotateQuarters(int16_t* __restrict dr, int16_t* __restrict di, int16_t* __restrict er,
                           int16_t* __restrict ei, const LevelTwiddles& t, int32_t k0, int32_t q)
{
    const int32_t st1 = Contiguous ? 1 : t.step1;
    const int32_t st3 = Contiguous ? 1 : t.step3;
    for (int32_t k = k0; k < q; ++k) {
        int32_t d_r = dr[k], d_i = di[k], e_r = er[k], e_i = ei[k];
        // Halved sums of two 16-bit values fit 16 bits; saying so lets the products use 16-bit multiplies.
        int16_t z1r = static_cast<int16_t>((d_r + e_i) >> 1);
        int16_t z1i = static_cast<int16_t>((d_i - e_r) >> 1);
        int16_t z3r = static_cast<int16_t>((d_r - e_i) >> 1);
        int16_t z3i = static_cast<int16_t>((d_i + e_r) >> 1);
        const int16_t c1 = t.c1[k * st1], s1 = t.s1[k * st1], c3 = t.c3[k * st3], s3 = t.s3[k * st3];
        dr[k] = narrow<R>(z1r * c1 + z1i * s1);
        di[k] = narrow<R>(z1i * c1 - z1r * s1);
        er[k] = narrow<R>(z3r * c3 + z3i * s3);
        ei[k] = narrow<R>(z3i * c3 - z3r * s3);
    }
}

template <Rotation R, class Source>
void pass(int16_t* re, int16_t* im, int32_t n, int32_t b, const Source& src);

// One split-radix decimation-in-frequency pass over n values with twiddle stride b. Small sizes
// are compiled for their fixed length (FixedN), so their loops unroll; the arithmetic is the same
// for every size.
template <Rotation R, int32_t FixedN, class Source>
inline void passBody(int16_t* re, int16_t* im, int32_t n, int32_t b, const Source& src)
{
    if (FixedN != 0)
        n = FixedN;
    if (n < 2)
        return;
    if (n == 2) {
        butterfly(re, im);
        return;
    }
    const int32_t h = n / 2;
    const int32_t q = n / 4;
    halveSplit(re, im, h);

    int16_t* dr = re + h;
    int16_t* di = im + h;
    int16_t* er = re + h + q;
    int16_t* ei = im + h + q;
    int32_t k0 = 0;
    if (R == Rotation::Shortcut && q > 0) {
        // W(0) = 1: stored as they are.
        int32_t d_r = dr[0], d_i = di[0], e_r = er[0], e_i = ei[0];
        dr[0] = static_cast<int16_t>((d_r + e_i) >> 1);
        di[0] = static_cast<int16_t>((d_i - e_r) >> 1);
        er[0] = static_cast<int16_t>((d_r - e_i) >> 1);
        ei[0] = static_cast<int16_t>((d_i + e_r) >> 1);
        k0 = 1;
    }
    if (k0 < q)
        rotateQuarters<R, Source::kContiguous>(dr, di, er, ei, src.at(b), k0, q);

    if (R == Rotation::Shortcut && n == 4) {
        butterfly(re, im);
        return;
    }
    if constexpr (FixedN != 0) {
        passBody<R, FixedN / 2>(re, im, FixedN / 2, 2 * b, src);
        passBody<R, FixedN / 4>(re + h, im + h, FixedN / 4, 4 * b, src);
        passBody<R, FixedN / 4>(re + h + q, im + h + q, FixedN / 4, 4 * b, src);
    } else {
        pass<R>(re, im, h, 2 * b, src);
        pass<R>(re + h, im + h, q, 4 * b, src);
        pass<R>(re + h + q, im + h + q, q, 4 * b, src);
    }
}

template <Rotation R, class Source>
void pass(int16_t* re, int16_t* im, int32_t n, int32_t b, const Source& src)
{
    switch (n) {
    case 32:
        passBody<R, 32>(re, im, n, b, src);
        break;
    case 16:
        passBody<R, 16>(re, im, n, b, src);
        break;
    case 8:
        passBody<R, 8>(re, im, n, b, src);
        break;
    case 4:
        passBody<R, 4>(re, im, n, b, src);
        break;
    case 2:
        butterfly(re, im);
        break;
    default:
        passBody<R, 0>(re, im, n, b, src);
        break;
    }
}

// Exchanges the listed pairs (i, r) of both arrays, in list order.
inline void swapPairs(int16_t* re, int16_t* im, const int16_t* pairs, int32_t count)
{
    for (int32_t p = 0; p < count; ++p) {
        const int32_t i = pairs[2 * p], r = pairs[2 * p + 1];
        const int16_t tr = re[i], ti = im[i];
        re[i] = re[r];
        im[i] = im[r];
        re[r] = tr;
        im[r] = ti;
    }
}

}  // namespace dspl::fftport
