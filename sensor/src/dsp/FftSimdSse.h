// The 128-bit operations of the vector transform (SSE2 and SSE4.1), for the SSE4.1 file and for
// the 128-bit parts of the AVX2 file. Internal linkage: each file compiles its own copy.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "sensor/src/dsp/FftSimd.h"

namespace {

struct Sse {
    using V = __m128i;
    static constexpr int32_t W = 8;

    static V load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
    static V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
    static V andNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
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
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V broadcast32(int32_t v) { return _mm_set1_epi32(v); }

    // Lane 0 of plain, the others of rotated.
    static V keepFirst(V rotated, V plain)
    {
        return _mm_blendv_epi8(rotated, plain, _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0));
    }

    // out[j] = value j of the 8 rows (8 rows of len values).
    template <int32_t len>
    static void loadColumns(int16_t* const* rows, V* out)
    {
        V a[8];
        for (int32_t half = 0; half < len; half += 8) {
            for (int32_t r = 0; r < 8; ++r)
                a[r] = load(rows[r] + half);
            Simd<Sse>::transpose8(a, out + half);
        }
    }

    template <int32_t len>
    static void storeColumns(int16_t* const* rows, const V* in)
    {
        V a[8];
        for (int32_t half = 0; half < len; half += 8) {
            Simd<Sse>::transpose8(in + half, a);
            for (int32_t r = 0; r < 8; ++r)
                store(rows[r] + half, a[r]);
        }
    }
};

}  // namespace
