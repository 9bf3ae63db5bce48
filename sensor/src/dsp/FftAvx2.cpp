// The vector transform on AVX2 (16 lanes), with 128-bit operations where a block's quarter or
// the size's tiles have 8 values. Built with -mavx2; called only when the processor has it.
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
    static V andNot(V a, V b) { return _mm256_andnot_si256(a, b); }  // ~a & b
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
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V broadcast32(int32_t v) { return _mm256_set1_epi32(v); }

    static V keepFirst(V rotated, V plain)
    {
        return _mm256_blendv_epi8(rotated, plain,
                                  _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    }

    // out[j] = value j of the 16 rows (16 rows of len values). Rows r and r + 8 share a vector
    // (one per 128-bit lane), so the in-lane 8 x 8 transpose yields whole columns.
    template <int32_t len>
    static void loadColumns(int16_t* const* rows, V* out)
    {
        V p[8];
        if constexpr (len == 8) {
            for (int32_t r = 0; r < 8; ++r)
                p[r] = _mm256_inserti128_si256(_mm256_castsi128_si256(Sse::load(rows[r])), Sse::load(rows[r + 8]), 1);
            Simd<Avx2>::transpose8(p, out);
        } else {
            V q[8];
            for (int32_t r = 0; r < 8; ++r) {
                const V a = load(rows[r]);
                const V b = load(rows[r + 8]);
                p[r] = _mm256_permute2x128_si256(a, b, 0x20);  // values 0..7 of both rows
                q[r] = _mm256_permute2x128_si256(a, b, 0x31);  // values 8..15
            }
            Simd<Avx2>::transpose8(p, out);
            Simd<Avx2>::transpose8(q, out + 8);
        }
    }

    template <int32_t len>
    static void storeColumns(int16_t* const* rows, const V* in)
    {
        V p[8];
        Simd<Avx2>::transpose8(in, p);
        if constexpr (len == 8) {
            for (int32_t r = 0; r < 8; ++r) {
                Sse::store(rows[r], _mm256_castsi256_si128(p[r]));
                Sse::store(rows[r + 8], _mm256_extracti128_si256(p[r], 1));
            }
        } else {
            V q[8];
            Simd<Avx2>::transpose8(in + 8, q);
            for (int32_t r = 0; r < 8; ++r) {
                store(rows[r], _mm256_permute2x128_si256(p[r], q[r], 0x20));
                store(rows[r + 8], _mm256_permute2x128_si256(p[r], q[r], 0x31));
            }
        }
    }
};

}  // namespace

void dspl::fftsimd::transformAvx2(const PlanView& plan, int16_t* re, int16_t* im)
{
    transform<Avx2, Sse, Sse>(plan, re, im);
}
