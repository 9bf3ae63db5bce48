/*
 * Builds the twiddle and index-pair arrays of one transform size and runs the forward transform
 * from them. dspl_FftInit fills the caller's arrays first and then makes a plan from them, for
 * power-of-two sizes from 2 to MAX_FFT_SIZE. dspl_Fft takes the plan when its size equals N and
 * otherwise works from the arrays. The two pass variants check their arguments and run the pass
 * without the swap that follows it in dspl_Fft.
 */
#include "sensor/src/dsp/dsplippfft.h"

#include <cmath>

#include "sensor/src/dsp/FftPlan.h"
#include "sensor/src/dsp/FftPortable.h"
#include "sensor/src/dsp/dsplfatal.h"

namespace {

bool isPowerOfTwo(int32_t n)
{
    // Clearing the lowest set bit leaves nothing of a power of two: 8 & 7 is 0, but 12 & 11 is 8.
    // Zero would pass too, hence n > 0.
    return n > 0 && (n & (n - 1)) == 0;
}

template <dspl::fftport::Rotation R>
void passForm(int16_t* re, int16_t* im, int32_t n, int32_t stride, const dspl_fft_t* fft)
{
    // Dividing bounds n before n * stride is formed, so the product cannot overflow; stride < 1
    // has to be ruled out first.
    if (n < 2 || stride < 1 || n > MAX_FFT_SIZE / stride || fft == nullptr || n * stride > fft->N)
        return;
    dspl::fftport::pass<R>(re, im, n, stride, dspl::fftport::RecordTwiddles{fft->Twiddle});
}

}  // namespace

int32_t dspl_BitReverse(int32_t value, int32_t n)
{
    int32_t r = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The lowest bit enters first and ends up highest: 6 (110) with n = 3 gives 3 (011).
        r = (r << 1) | (value & 1);
        value >>= 1;
    }
    return r;
}

void dspl_FftInit(dspl_fft_t* fft, int32_t N)
{
    // A reused record must not keep the plan of its former size, even on the early return.
    fft->Plan.reset();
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
        // Step through the 4096-entry turn: N = 1024 gives d = 4, so i = 256 reads entry 1024, a
        // quarter turn.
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
            // The cast truncates toward zero where the table is rounded: an eighth of a turn gives
            // 23169 here, 23170 there.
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
        // Lists each exchange once and skips indices that map to themselves; N = 8 gives (1, 4)
        // and (3, 6).
        if (i < r) {
            fft->Swap[2 * pairs] = static_cast<int16_t>(i);
            fft->Swap[2 * pairs + 1] = static_cast<int16_t>(r);
            ++pairs;
        }
    }
    fft->nSwap = pairs;
    fft->N = N;

    // Sizes the transform takes get their plan; other records work from their arrays alone.
    if (isPowerOfTwo(N) && N >= 2 && N <= MAX_FFT_SIZE)
        fft->Plan = std::make_shared<const dspl::FftPlan>(fft->Twiddle, fft->Swap, pairs, N);
}

void dspl_Fft(int16_t* re, int16_t* im, int32_t N, const dspl_fft_t* fft)
{
    if (!(N <= MAX_FFT_SIZE))
        dspl_Fatal("dsplippfft", 279, 0, "N <= MAX_FFT_SIZE");

    if (fft->Plan != nullptr && fft->Plan->size() == N) {
        fft->Plan->transform(re, im);
        return;
    }
    namespace port = dspl::fftport;
    port::pass<port::Rotation::Shortcut>(re, im, N, 1, port::RecordTwiddles{fft->Twiddle});
    port::swapPairs(re, im, fft->Swap, fft->nSwap);
}

void dspl_FftPassRound(int16_t* re, int16_t* im, int32_t n, int32_t stride, const dspl_fft_t* fft)
{
    passForm<dspl::fftport::Rotation::Round>(re, im, n, stride, fft);
}

void dspl_FftPassTrunc(int16_t* re, int16_t* im, int32_t n, int32_t stride, const dspl_fft_t* fft)
{
    passForm<dspl::fftport::Rotation::Trunc>(re, im, n, stride, fft);
}
