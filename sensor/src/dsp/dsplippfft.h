// Fixed-point complex FFT: in place on separate real and imaginary arrays of signed
// 16-bit samples, forward transform scaled by 1/N, outputs in natural order.
#pragma once

#include <cstdint>
#include <memory>

namespace dspl {
class FftPlan;
}

// Largest transform size.
constexpr int32_t MAX_FFT_SIZE = 8192;

// Built-in twiddles: 32767 x cos and sin of 2*pi*i/4096, rounded to nearest.
extern const int16_t (&dspl_FftCosTab)[4096];
extern const int16_t (&dspl_FftSinTab)[4096];

// Table record of one transform size; the caller owns it and the two arrays it points to.
// Transforms only read it, so one record serves any number of transforms at once.
struct dspl_fft_t {
    int16_t* Twiddle;  // N entries of sin, cos, cos, -sin of 2*pi*i/N, scaled by 32767
    int16_t* Swap;     // index pairs (i, r) that turn bit-reversed order into natural order; room for N/2 pairs
    int32_t nSwap;     // number of pairs in Swap
    int32_t N;         // transform size
    // The size's plan (twiddles in the layout the fastest code path reads), built by dspl_FftInit
    // from the arrays above, which must not change afterwards. Without one (a record filled by
    // hand), transforms read Twiddle and Swap directly.
    std::shared_ptr<const dspl::FftPlan> Plan;
};

// Fills the record for size N (a power of two, 2 to MAX_FFT_SIZE).
void dspl_FftInit(dspl_fft_t* fft, int32_t N);

// Transforms re/im in place; N must match the record. Stops the daemon when N > MAX_FFT_SIZE.
// Re-entrant: keeps no state between or during calls outside re, im and the (read-only) record.
void dspl_Fft(int16_t* re, int16_t* im, int32_t N, const dspl_fft_t* fft);

// The lowest n bits of value in reverse order (0 for n <= 0).
int32_t dspl_BitReverse(int32_t value, int32_t n);

// Unused variants of the split-radix pass over n values with twiddle stride `stride`, reading the
// twiddles of a record of size n * stride: no n = 4 shortcut, k = 0 rotated by W(0); rotations
// rounded or truncated. Do nothing when the record is smaller than n * stride.
void dspl_FftPassRound(int16_t* re, int16_t* im, int32_t n, int32_t stride, const dspl_fft_t* fft);
void dspl_FftPassTrunc(int16_t* re, int16_t* im, int32_t n, int32_t stride, const dspl_fft_t* fft);
