// The vector transform on AVX2 (16 lanes), with 128-bit operations where a block's quarter or
// the size's tiles have fewer values. Built with -mavx2; called only when the processor has it.
#include <immintrin.h>

#include "sensor/src/dsp/FftSimdSse.h"

namespace {

struct Avx2 {
    using V = __m256i;
    static constexpr int32_t W = 16;

    static V load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
    static V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V srai16(V a, int n) { return _mm256_srai_epi16(a, n); }
    static V srai32(V a, int n) { return _mm256_srai_epi32(a, n); }
    static V slli32(V a, int n) { return _mm256_slli_epi32(a, n); }
    // The unpacks and packs work within each 128-bit lane; the rotation tables follow that order.
    static V unpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V unpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V unpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V unpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V srli32(V a, int n) { return _mm256_srli_epi32(a, n); }
    // The low 16 bits of each 32-bit lane from a, the high 16 from b.
    static V blendOdd(V a, V b) { return _mm256_blend_epi16(a, b, 0xAA); }
    static V broadcast32(int32_t v) { return _mm256_set1_epi32(v); }

    static V keepFirst(V rotated, V plain)
    {
        return _mm256_blendv_epi8(rotated, plain, _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    }

    // a where mask is set, else b.
    static V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }

    // out[j] = value j of the 16 rows of 16 values at rowAt(0..15). Rows r and r + 8 share a vector (one per
    // 128-bit lane), so the in-lane 8 x 8 transpose yields whole columns.
    template <class RowAt>
    static inline void loadColumns(RowAt rowAt, V* out)
    {
        V p[8], q[8];
#pragma GCC unroll 8
        for (int32_t r = 0; r < 8; ++r) {
            const V a = load(rowAt(r));
            const V b = load(rowAt(r + 8));
            p[r] = _mm256_permute2x128_si256(a, b, 0x20);  // values 0..7 of both rows
            q[r] = _mm256_permute2x128_si256(a, b, 0x31);  // values 8..15
        }
        Simd<Avx2>::transpose8(p, out);
        Simd<Avx2>::transpose8(q, out + 8);
    }
};

}  // namespace

void dspl::fftsimd::transformAvx2(const PlanView& plan, int16_t* re, int16_t* im)
{
    transform<Avx2, Sse>(plan, re, im);
}
