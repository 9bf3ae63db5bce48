// The 128-bit operations of the vector transform (SSE2 and SSE4.1), for the SSE4.1 file and for
// the 128-bit parts of the AVX2 file. Internal linkage: each file compiles its own copy.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "sensor/src/dsp/FftSimd.h"

namespace {

// Lanes: how many 16-bit values a load and a store move (8; 4 or 2 for the leaf tiles of the
// smallest sizes, whose rows are that short). The arithmetic always works on all 8.
template <int32_t Lanes>
struct SseOps {
    using V = __m128i;
    static constexpr int32_t W = Lanes;

    static V load(const int16_t* p)
    {
        if constexpr (Lanes == 8)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        else if constexpr (Lanes == 4)
            return _mm_loadu_si64(p);
        else
            return _mm_loadu_si32(p);
    }
    static void store(int16_t* p, V v)
    {
        if constexpr (Lanes == 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        else if constexpr (Lanes == 4)
            _mm_storeu_si64(p, v);
        else
            _mm_storeu_si32(p, v);
    }
    static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
    static V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V srai16(V a, int n) { return _mm_srai_epi16(a, n); }
    static V srai32(V a, int n) { return _mm_srai_epi32(a, n); }
    static V slli32(V a, int n) { return _mm_slli_epi32(a, n); }
    static V unpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V unpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V unpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V unpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V srli32(V a, int n) { return _mm_srli_epi32(a, n); }
    // The low 16 bits of each 32-bit lane from a, the high 16 from b.
    static V blendOdd(V a, V b) { return _mm_blend_epi16(a, b, 0xAA); }
    static V broadcast32(int32_t v) { return _mm_set1_epi32(v); }

    // Lane 0 of plain, the others of rotated.
    static V keepFirst(V rotated, V plain)
    {
        return _mm_blendv_epi8(rotated, plain, _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0));
    }
    // a where mask is set, else b.
    static V select(V mask, V a, V b) { return _mm_blendv_epi8(b, a, mask); }

    // out[j] = value j of the 8 rows of 8 values at rowAt(0..7).
    template <class RowAt>
    static inline void loadColumns(RowAt rowAt, V* out)
    {
        V a[8];
#pragma GCC unroll 8
        for (int32_t r = 0; r < 8; ++r)
            a[r] = load(rowAt(r));
        Simd<SseOps>::transpose8(a, out);
    }
};

using Sse = SseOps<8>;

// Runs f.template operator()<Ops>() with the operations whose loads move width values: Wide's,
// or 128-bit ones moving 8, 4 or 2 values.
template <class Wide, class F>
inline void byWidth(int32_t width, F&& f)
{
    if (width == Wide::W)
        f.template operator()<Wide>();
    else if (width == 8)
        f.template operator()<SseOps<8>>();
    else if (width == 4)
        f.template operator()<SseOps<4>>();
    else
        f.template operator()<SseOps<2>>();
}

// The whole transform: passes along the vectors over the blocks of at least alongMin values
// (O's vectors; Half's where a block's quarter is narrower), the bit reversal (W x W tiles, or
// 8 x 8 below 2^(2 log2 W) values, or the swap list below 64), then the column steps.
template <class O, class Half>
void transform(const PlanView& plan, int16_t* re, int16_t* im)
{
    const int32_t alongMin = plan.step32.width > 0 ? 64 : 32;
    if (plan.n >= alongMin)
        passAlong<O, Half>(plan, re, im, plan.n, plan.log2n, alongMin);

    const int32_t wideBits = O::W == 16 ? 4 : 3;
    if (plan.log2n >= 2 * wideBits) {
        Simd<O>::bitReverse(re, im, plan.log2n);
    } else if (plan.log2n >= 6) {
        Simd<Sse>::bitReverse(re, im, plan.log2n);
    } else {
        for (int32_t p = 0; p < plan.swapCount; ++p) {
            const int32_t i = plan.swapPairs[2 * p], r = plan.swapPairs[2 * p + 1];
            const int16_t tr = re[i], ti = im[i];
            re[i] = re[r];
            im[i] = im[r];
            re[r] = tr;
            im[r] = ti;
        }
    }

    if (plan.step32.width > 0)
        byWidth<O>(plan.step32.width, [&]<class T>() { Simd<T>::step32(plan, re, im); });
    byWidth<O>(plan.leaf.width, [&]<class T>() { Simd<T>::leafTiles(plan, re, im); });
}

}  // namespace
