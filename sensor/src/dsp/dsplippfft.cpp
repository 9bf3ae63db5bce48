#include "sensor/src/dsp/dsplippfft.h"

#include <cmath>

#include "sensor/src/dsp/dsplfatal.h"

namespace {

// Work arrays of the running transform: the record's cosines and sines, contiguous.
int16_t cw[MAX_FFT_SIZE];
int16_t sw[MAX_FFT_SIZE];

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
    for (int32_t j = 0; j < h; ++j) {
        int32_t ar = re[j], br = re[j + h], ai = im[j], bi = im[j + h];
        re[j] = static_cast<int16_t>((ar + br) >> 1);
        re[j + h] = static_cast<int16_t>((ar - br) >> 1);
        im[j] = static_cast<int16_t>((ai + bi) >> 1);
        im[j + h] = static_cast<int16_t>((ai - bi) >> 1);
    }
}

enum class Rotation { Shortcut, Trunc, Round };

// One split-radix decimation-in-frequency pass over n values with twiddle stride b.
template <Rotation R>
void pass(int16_t* re, int16_t* im, int32_t n, int32_t b)
{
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
    for (int32_t k = 0; k < q; ++k) {
        int32_t d_r = dr[k], d_i = di[k], e_r = er[k], e_i = ei[k];
        int32_t z1r = (d_r + e_i) >> 1;
        int32_t z1i = (d_i - e_r) >> 1;
        int32_t z3r = (d_r - e_i) >> 1;
        int32_t z3i = (d_i + e_r) >> 1;
        if (R == Rotation::Shortcut && k == 0) {
            dr[0] = static_cast<int16_t>(z1r);
            di[0] = static_cast<int16_t>(z1i);
            er[0] = static_cast<int16_t>(z3r);
            ei[0] = static_cast<int16_t>(z3i);
            continue;
        }
        // Below n * b (at most N) for every k: the indexes never wrap.
        int32_t m1 = k * b;
        int32_t m3 = 3 * k * b;
        int32_t c1 = cw[m1], s1 = sw[m1], c3 = cw[m3], s3 = sw[m3];
        // Sums of two products of 16-bit values: they fit 32 bits except for -1 * -1 twice,
        // which wraps like the 32-bit arithmetic of the transform.
        int32_t p1r = static_cast<int32_t>(static_cast<uint32_t>(z1r * c1) + static_cast<uint32_t>(z1i * s1));
        int32_t p1i = static_cast<int32_t>(static_cast<uint32_t>(z1i * c1) - static_cast<uint32_t>(z1r * s1));
        int32_t p3r = static_cast<int32_t>(static_cast<uint32_t>(z3r * c3) + static_cast<uint32_t>(z3i * s3));
        int32_t p3i = static_cast<int32_t>(static_cast<uint32_t>(z3i * c3) - static_cast<uint32_t>(z3r * s3));
        if (R == Rotation::Round) {
            dr[k] = static_cast<int16_t>(((p1r >> 14) + 1) >> 1);
            di[k] = static_cast<int16_t>(((p1i >> 14) + 1) >> 1);
            er[k] = static_cast<int16_t>(((p3r >> 14) + 1) >> 1);
            ei[k] = static_cast<int16_t>(((p3i >> 14) + 1) >> 1);
        } else {
            dr[k] = static_cast<int16_t>(p1r >> 15);
            di[k] = static_cast<int16_t>(p1i >> 15);
            er[k] = static_cast<int16_t>(p3r >> 15);
            ei[k] = static_cast<int16_t>(p3i >> 15);
        }
    }

    if (R == Rotation::Shortcut && n == 4) {
        butterfly(re, im);
        return;
    }
    pass<R>(re, im, h, 2 * b);
    pass<R>(re + h, im + h, q, 4 * b);
    pass<R>(re + h + q, im + h + q, q, 4 * b);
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

    pass<Rotation::Shortcut>(re, im, N, 1);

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
    pass<Rotation::Round>(re, im, n, stride);
}

void dspl_FftPassTrunc(int16_t* re, int16_t* im, int32_t n, int32_t stride)
{
    pass<Rotation::Trunc>(re, im, n, stride);
}
