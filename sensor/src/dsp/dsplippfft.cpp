#include "sensor/src/dsp/dsplippfft.h"

#include <cmath>

#include "sensor/src/dsp/dsplfatal.h"

namespace {

// Work arrays of the running transform: the record's cosines and sines, contiguous.
int16_t cw[MAX_FFT_SIZE];
int16_t sw[MAX_FFT_SIZE];

// The rotations of each pass level (stride b = 2^level) gathered from cw/sw so the inner loop
// reads them in sequence: for k < N / (4b), cos and sin of k*b and of 3k*b. 2N entries in all.
int16_t levelTw[2 * MAX_FFT_SIZE];
int32_t levelOffset[16];

void gatherLevels(int32_t N)
{
    int32_t offset = 0;
    for (int32_t level = 0; (N >> level) >= 4; ++level) {
        const int32_t b = 1 << level;
        const int32_t q = N / (4 * b);
        levelOffset[level] = offset;
        int16_t* c1 = levelTw + offset;
        int16_t* s1 = c1 + q;
        int16_t* c3 = s1 + q;
        int16_t* s3 = c3 + q;
        for (int32_t k = 0; k < q; ++k) {
            c1[k] = cw[k * b];
            s1[k] = sw[k * b];
            c3[k] = cw[3 * k * b];
            s3[k] = sw[3 * k * b];
        }
        offset += 4 * q;
    }
}

// Halved sum and difference of a pair, in place (the last butterfly of every branch).
inline void butterfly(int16_t* re, int16_t* im)
{
    int32_t r0 = re[0], r1 = re[1], i0 = im[0], i1 = im[1];
    re[0] = static_cast<int16_t>((r0 + r1) >> 1);
    re[1] = static_cast<int16_t>((r0 - r1) >> 1);
    im[0] = static_cast<int16_t>((i0 + i1) >> 1);
    im[1] = static_cast<int16_t>((i0 - i1) >> 1);
}

// Step 2 of a pass: halved sums into the first half, halved differences into the second.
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

enum class Rotation { Shortcut, Trunc, Round };

// Rotation of a halved difference by a table entry, the 32-bit sum narrowed by truncation or
// rounding. The sum cannot overflow: both factors are 16-bit and a twiddle at most 32767.
template <Rotation R>
inline int16_t narrow(int32_t p)
{
    if (R == Rotation::Round)
        return static_cast<int16_t>(((p >> 14) + 1) >> 1);
    return static_cast<int16_t>(p >> 15);
}

// Step 3 for k from k0 on: Z1 = d - i*e rotated by W(k*b), Z3 = d + i*e by W(3k*b).
template <Rotation R>
inline void rotateQuarters(int16_t* __restrict dr, int16_t* __restrict di, int16_t* __restrict er,
                           int16_t* __restrict ei, const int16_t* __restrict c1, const int16_t* __restrict s1,
                           const int16_t* __restrict c3, const int16_t* __restrict s3, int32_t k0, int32_t q)
{
    for (int32_t k = k0; k < q; ++k) {
        int32_t d_r = dr[k], d_i = di[k], e_r = er[k], e_i = ei[k];
        // Halved sums of two 16-bit values fit 16 bits; saying so lets the products use 16-bit multiplies.
        int16_t z1r = static_cast<int16_t>((d_r + e_i) >> 1);
        int16_t z1i = static_cast<int16_t>((d_i - e_r) >> 1);
        int16_t z3r = static_cast<int16_t>((d_r - e_i) >> 1);
        int16_t z3i = static_cast<int16_t>((d_i + e_r) >> 1);
        dr[k] = narrow<R>(z1r * c1[k] + z1i * s1[k]);
        di[k] = narrow<R>(z1i * c1[k] - z1r * s1[k]);
        er[k] = narrow<R>(z3r * c3[k] + z3i * s3[k]);
        ei[k] = narrow<R>(z3i * c3[k] - z3r * s3[k]);
    }
}

template <Rotation R>
void pass(int16_t* re, int16_t* im, int32_t n, int32_t level);

// One split-radix decimation-in-frequency pass over n values with twiddle stride 2^level.
// Small sizes are compiled for their fixed length (FixedN), so their loops unroll; the
// arithmetic is the same for every size.
template <Rotation R, int32_t FixedN>
inline void passBody(int16_t* re, int16_t* im, int32_t n, int32_t level)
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
    const int16_t* c1 = levelTw + levelOffset[level];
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
    rotateQuarters<R>(dr, di, er, ei, c1, c1 + q, c1 + 2 * q, c1 + 3 * q, k0, q);

    if (R == Rotation::Shortcut && n == 4) {
        butterfly(re, im);
        return;
    }
    if constexpr (FixedN != 0) {
        passBody<R, FixedN / 2>(re, im, FixedN / 2, level + 1);
        passBody<R, FixedN / 4>(re + h, im + h, FixedN / 4, level + 2);
        passBody<R, FixedN / 4>(re + h + q, im + h + q, FixedN / 4, level + 2);
    } else {
        pass<R>(re, im, h, level + 1);
        pass<R>(re + h, im + h, q, level + 2);
        pass<R>(re + h + q, im + h + q, q, level + 2);
    }
}

template <Rotation R>
void pass(int16_t* re, int16_t* im, int32_t n, int32_t level)
{
    switch (n) {
    case 32:
        passBody<R, 32>(re, im, n, level);
        break;
    case 16:
        passBody<R, 16>(re, im, n, level);
        break;
    case 8:
        passBody<R, 8>(re, im, n, level);
        break;
    case 4:
        passBody<R, 4>(re, im, n, level);
        break;
    case 2:
        butterfly(re, im);
        break;
    default:
        passBody<R, 0>(re, im, n, level);
        break;
    }
}

int32_t log2Floor(int32_t n)
{
    int32_t level = 0;
    while ((n >> (level + 1)) > 0)
        ++level;
    return level;
}

}  // namespace

int32_t dspl_BitReverse(int32_t value, int32_t n)
{
    int32_t r = 0;
    for (int32_t i = 0; i < n; ++i) {
        r = (r << 1) | (value & 1);
        value >>= 1;
    }
    return r;
}

void dspl_FftInit(dspl_fft_t* fft, int32_t N)
{
    if (N < 1) {
        // No transform of that size: an empty record rather than the logarithm of zero.
        fft->nSwap = 0;
        fft->N = N;
        return;
    }
    // Truncated: exact for powers of two, the floor otherwise.
    const int32_t n = static_cast<int32_t>(std::log10(static_cast<double>(N)) / std::log10(2.0));

    int16_t* tw = fft->Twiddle;
    if (N >= 4 && N <= 4096) {
        const int32_t d = 4096 / N;
        for (int32_t i = 0; i < N; ++i) {
            int16_t c = dspl_FftCosTab[i * d];
            int16_t s = dspl_FftSinTab[i * d];
            tw[4 * i + 0] = s;
            tw[4 * i + 1] = c;
            tw[4 * i + 2] = c;
            tw[4 * i + 3] = static_cast<int16_t>(-s);
        }
    } else {
        for (int32_t i = 0; i < N; ++i) {
            float theta = static_cast<float>(i) * 6.2831855f / static_cast<float>(N);
            int16_t c = static_cast<int16_t>(32767.0f * std::cos(theta));
            int16_t s = static_cast<int16_t>(32767.0f * std::sin(theta));
            tw[4 * i + 0] = s;
            tw[4 * i + 1] = c;
            tw[4 * i + 2] = c;
            tw[4 * i + 3] = static_cast<int16_t>(-s);
        }
    }

    int32_t pairs = 0;
    for (int32_t i = 0; i < N; ++i) {
        int32_t r = dspl_BitReverse(i, n);
        if (i < r) {
            fft->Swap[2 * pairs] = static_cast<int16_t>(i);
            fft->Swap[2 * pairs + 1] = static_cast<int16_t>(r);
            ++pairs;
        }
    }
    fft->nSwap = pairs;
    fft->N = N;
}

void dspl_Fft(int16_t* re, int16_t* im, int32_t N, const dspl_fft_t* fft)
{
    if (!(N <= MAX_FFT_SIZE))
        dspl_Fatal("dsplippfft", 279, 0, "N <= MAX_FFT_SIZE");

    const int16_t* tw = fft->Twiddle;
    for (int32_t i = 0; i < N; ++i) {
        sw[i] = tw[4 * i + 0];
        cw[i] = tw[4 * i + 1];
    }

    gatherLevels(N);
    pass<Rotation::Shortcut>(re, im, N, 0);

    const int16_t* sp = fft->Swap;
    for (int32_t p = 0; p < fft->nSwap; ++p) {
        int32_t i = sp[2 * p], r = sp[2 * p + 1];
        int16_t t = re[i];
        re[i] = re[r];
        re[r] = t;
        t = im[i];
        im[i] = im[r];
        im[r] = t;
    }
}

void dspl_FftPassRound(int16_t* re, int16_t* im, int32_t n, int32_t stride)
{
    if (n < 2 || stride < 1 || n > MAX_FFT_SIZE / stride)
        return;
    gatherLevels(n * stride);
    pass<Rotation::Round>(re, im, n, log2Floor(stride));
}

void dspl_FftPassTrunc(int16_t* re, int16_t* im, int32_t n, int32_t stride)
{
    if (n < 2 || stride < 1 || n > MAX_FFT_SIZE / stride)
        return;
    gatherLevels(n * stride);
    pass<Rotation::Trunc>(re, im, n, log2Floor(stride));
}
