#pragma once
// The weak-pulse search's channel transform, built once for any processor (radar_weak.cpp) and
// once with AVX2 and FMA (radar_weak_avx2.cpp): everything here has internal linkage, so neither
// build's code can stand in for the other's.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

// Eight frames are transformed side by side, one in each lane of a vector: the same fixed
// transform for every lane, its twiddles constants, so the whole of it unrolls into straight code.
using vf = float __attribute__((vector_size(32)));
using vi = int32_t __attribute__((vector_size(32)));
using vi4 = int32_t __attribute__((vector_size(16)));
using vf4 = float __attribute__((vector_size(16)));
constexpr int kLanes = 8;  // frames transformed side by side
static_assert(sizeof(vf) == kLanes * sizeof(float), "a lane per frame");

#define RW_INLINE inline __attribute__((always_inline))

template <typename V>
struct Cx {
    V re, im;
};
using Cv = Cx<vf>;
using Ci = Cx<vi>;

template <typename V>
RW_INLINE Cx<V> operator+(const Cx<V>& a, const Cx<V>& b)
{
    return {a.re + b.re, a.im + b.im};
}
template <typename V>
RW_INLINE Cx<V> operator-(const Cx<V>& a, const Cx<V>& b)
{
    return {a.re - b.re, a.im - b.im};
}

// cos(2 pi t / 64) for t = 0..16: every twiddle of a transform of up to 64 points.
constexpr double kCos64[17] = {1.0, 0.9951847266721969, 0.9807852804032304, 0.9569403357322088, 0.9238795325112867,
                               0.881921264348355, 0.8314696123025452, 0.773010453362737, 0.7071067811865476,
                               0.6343932841636455, 0.5555702330196023, 0.4713967368259978, 0.38268343236508984,
                               0.29028467725446233, 0.19509032201612833, 0.09801714032956077, 0.0};

constexpr double cos64(int t)
{
    t &= 63;
    return t <= 16 ? kCos64[t] : t <= 32 ? -kCos64[32 - t] : t <= 48 ? -kCos64[t - 32] : kCos64[64 - t];
}

// c times exp(-2 pi i m / N), with the trivial and the eighth-turn factors written out.
template <int N, int M, typename V>
RW_INLINE Cx<V> twiddle(const Cx<V>& c)
{
    constexpr int t = (M * 64 / N) & 63;
    if constexpr (t == 0) {
        return c;
    } else if constexpr (t == 8) {  // (1 - i) / sqrt 2
        const vf h = vf{} + float(kCos64[8]);
        return {(c.re + c.im) * h, (c.im - c.re) * h};
    } else if constexpr (t == 24) {  // (-1 - i) / sqrt 2
        const vf h = vf{} + float(kCos64[8]);
        return {(c.im - c.re) * h, -(c.re + c.im) * h};
    } else {
        const vf wr = vf{} + float(cos64(t)), wi = vf{} - float(cos64(t - 16));
        return {c.re * wr - c.im * wi, c.re * wi + c.im * wr};
    }
}

// One step of the split-radix combination: u holds the half transform of the even points,
// z and z3 the quarter transforms of points 4n+1 and 4n+3.
template <int N, int K, typename V>
RW_INLINE void combine(Cx<V>* out)
{
    const Cx<V> a = twiddle<N, K>(out[N / 2 + K]), b = twiddle<N, 3 * K>(out[3 * N / 4 + K]);
    const Cx<V> s = a + b, d = a - b;
    const Cx<V> u0 = out[K], u1 = out[K + N / 4];
    out[K] = u0 + s;
    out[K + N / 2] = u0 - s;
    out[K + N / 4] = Cx<V>{u1.re + d.im, u1.im - d.re};      // u1 - i d
    out[K + 3 * N / 4] = Cx<V>{u1.re - d.im, u1.im + d.re};  // u1 + i d
}

template <int N, typename V, int... K>
RW_INLINE void combineAll(Cx<V>* out, std::integer_sequence<int, K...>)
{
    (combine<N, K>(out), ...);
}

// out[k] = sum over n < N of in[S n] exp(-2 pi i n k / N), split radix. The transforms of up to
// four points have no other factors than 1 and -i: they add the samples as integers (exact, and
// on the integer units, which the additions of the rest leave idle) and convert their results.
template <int N, int S, typename In>
RW_INLINE void dft(const In* in, Cv* out)
{
    if constexpr (N <= 4) {
        In t[N];
        if constexpr (N == 1) {
            t[0] = in[0];
        } else if constexpr (N == 2) {
            t[0] = in[0] + in[S];
            t[1] = in[0] - in[S];
        } else {
            t[0] = in[0] + in[2 * S];
            t[1] = in[0] - in[2 * S];
            t[2] = in[S];
            t[3] = in[3 * S];
            combine<4, 0>(t);
        }
        for (int k = 0; k < N; k++)
            out[k] = Cv{__builtin_convertvector(t[k].re, vf), __builtin_convertvector(t[k].im, vf)};  // no-op for floats
    } else {
        dft<N / 2, 2 * S, In>(in, out);
        dft<N / 4, 4 * S, In>(in + S, out + N / 2);
        dft<N / 4, 4 * S, In>(in + 3 * S, out + 3 * N / 4);
        combineAll<N>(out, std::make_integer_sequence<int, N / 4>{});
    }
}

// 4 x 4 transposes within each 128-bit half of four vectors.
template <typename V>
RW_INLINE void transpose4(V& a, V& b, V& c, V& d)
{
    const V t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const V t1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const V t2 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const V t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    a = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    b = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    c = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    d = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Words 4j..4j+3 of frames l and l + 4 in one vector.
RW_INLINE void loadPair(const uint32_t* iq, int32_t len, int l, int32_t j, vi& v)
{
    vi4 lo, hi;
    __builtin_memcpy(&lo, iq + size_t(l) * size_t(len) + size_t(4 * j), sizeof lo);
    __builtin_memcpy(&hi, iq + size_t(l + 4) * size_t(len) + size_t(4 * j), sizeof hi);
    v = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

RW_INLINE void storePair(float* power, int32_t len, int l, int32_t j, const vf& v)
{
    const vf4 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3), hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    __builtin_memcpy(power + size_t(l) * size_t(len) + size_t(4 * j), &lo, sizeof lo);
    __builtin_memcpy(power + size_t(l + 4) * size_t(len) + size_t(4 * j), &hi, sizeof hi);
}

// The words' I and Q halves, sign-extended.
RW_INLINE void halves(const vi& w, Ci& out)
{
#ifdef __AVX2__
    // One multiply-add each instead of shifts, which share the shuffles' units.
    out.re = vi(_mm256_madd_epi16(__m256i(w), _mm256_set1_epi32(1)));        // I * 1 + Q * 0
    out.im = vi(_mm256_madd_epi16(__m256i(w), _mm256_set1_epi32(0x10000)));  // I * 0 + Q * 1
#else
    out.re = (w << 16) >> 16;
    out.im = w >> 16;
#endif
}

// exp(-i pi m / Len) for m < Len, Len up to 64: turns a frame's samples so that each bin of its
// transform lies half a bin higher.
struct HalfTurn {
    float re[64], im[64];
};
template <int32_t Len>
const HalfTurn& halfTurn()
{
    static const HalfTurn t = [] {
        HalfTurn h{};
        for (int32_t m = 0; m < Len; m++) {
            h.re[m] = float(std::cos(3.14159265358979323846 * m / Len));
            h.im[m] = float(-std::sin(3.14159265358979323846 * m / Len));
        }
        return h;
    }();
    return t;
}

// Channel power of kLanes whole frames: iq and power hold kLanes x Len values. Half: the channels
// half a channel higher (the samples turned first).
template <int32_t Len, bool Half>
RW_INLINE void lanes(const uint32_t* iq, float* power)
{
    Ci x[Len];
    Cv X[Len];
    for (int32_t j = 0; j < Len / 4; j++) {
        vi w[4];
        for (int l = 0; l < 4; l++)
            loadPair(iq, Len, l, j, w[l]);
        transpose4(w[0], w[1], w[2], w[3]);  // w[r]: word 4j + r of frames 0..7
        for (int r = 0; r < 4; r++)
            halves(w[r], x[4 * j + r]);
    }
    if constexpr (Half) {
        const HalfTurn& h = halfTurn<Len>();
        Cv y[Len];
        for (int32_t m = 0; m < Len; m++) {
            const vf re = __builtin_convertvector(x[m].re, vf), im = __builtin_convertvector(x[m].im, vf);
            const vf wr = vf{} + h.re[m], wi = vf{} + h.im[m];
            y[m] = Cv{re * wr - im * wi, re * wi + im * wr};
        }
        dft<Len, 1, Cv>(y, X);
    } else {
        dft<Len, 1, Ci>(x, X);
    }
    // Channel c holds transform bin c + Len/2 (mod Len): the lowest frequency first.
    for (int32_t j = 0; j < Len / 4; j++) {
        vf p[4];
        for (int r = 0; r < 4; r++) {
            const Cv& v = X[(4 * j + r + Len / 2) & (Len - 1)];
            p[r] = v.re * v.re + v.im * v.im;
        }
        transpose4(p[0], p[1], p[2], p[3]);  // p[r]: channels 4j..4j+3 of frames r and r + 4
        for (int r = 0; r < 4; r++)
            storePair(power, Len, r, j, p[r]);
    }
}

template <int32_t Len, bool Half>
RW_INLINE void spectra(const uint32_t* iq, int32_t frames, float* power)
{
    const int32_t whole = frames - frames % kLanes;
    for (int32_t f0 = 0; f0 < whole; f0 += kLanes)
        lanes<Len, Half>(iq + size_t(f0) * Len, power + size_t(f0) * Len);
    if (whole == frames)
        return;
    // The last frames, with silent ones after them.
    const size_t rest = size_t(frames - whole) * Len;
    uint32_t in[kLanes * Len] = {};
    float out[kLanes * Len];
    __builtin_memcpy(in, iq + size_t(whole) * Len, rest * sizeof(uint32_t));
    lanes<Len, Half>(in, out);
    __builtin_memcpy(power + size_t(whole) * Len, out, rest * sizeof(float));
}

template <bool Half>
RW_INLINE void spectraOfLen(const uint32_t* iq, int32_t frames, int32_t len, float* power)
{
    switch (len) {
    case 8: spectra<8, Half>(iq, frames, power); break;
    case 16: spectra<16, Half>(iq, frames, power); break;
    case 32: spectra<32, Half>(iq, frames, power); break;
    case 64: spectra<64, Half>(iq, frames, power); break;
    default: break;
    }
}

// Frames of len samples to their channel power (radarWeakSpectra), len 8 to 64.
RW_INLINE void spectraOfLen(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power)
{
    if (half)
        spectraOfLen<true>(iq, frames, len, power);
    else
        spectraOfLen<false>(iq, frames, len, power);
}

}  // namespace

#ifdef RADAR_WEAK_X86
// The same with AVX2 and FMA: only for a processor that has both.
void radarWeakSpectraAvx2(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power);
#endif
