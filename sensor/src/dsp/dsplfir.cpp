#include "sensor/src/dsp/dsplfir.h"

#include <cstring>

// Rows are found by position, so their order and 16-tap length are part of the lookup in
// dspl_DecimateIQ. The rate 2 row adds up to 65536, a gain of 1 after the final shift by 16.
const int16_t dspl_FirCoef[9 * 16] = {
    // rate 2
    -748, 238, 1723, 219, -4303, -2758, 11299, 27098, 27098, 11299, -2758, -4303, 219, 1723, 238, -748,
    // rate 3
    571, -159, -1538, -2482, -691, 5088, 13067, 18911, 18911, 13067, 5088, -691, -2482, -1538, -159, 571,
    // rate 4
    -801, -816, -529, 854, 3545, 7136, 10614, 12766, 12766, 10614, 7136, 3545, 854, -529, -816, -801,
    // rate 5
    -713, -513, 54, 1550, 4015, 7038, 9828, 11509, 11509, 9828, 7038, 4015, 1550, 54, -513, -713,
    // rate 6
    -313, 81, 911, 2401, 4452, 6720, 8686, 9830, 9830, 8686, 6720, 4452, 2401, 911, 81, -313,
    // rate 7
    271, 704, 1643, 3001, 4648, 6323, 7700, 8478, 8478, 7700, 6323, 4648, 3001, 1643, 704, 271,
    // rate 8
    681, 1080, 2032, 3280, 4694, 6067, 7162, 7771, 7771, 7162, 6067, 4694, 3280, 2032, 1080, 681,
    // rate 9
    877, 1249, 2197, 3389, 4701, 5950, 6932, 7473, 7473, 6932, 5950, 4701, 3389, 2197, 1249, 877,
    // rate 10
    1062, 1402, 2341, 3481, 4702, 5842, 6727, 7212, 7212, 6727, 5842, 4702, 3481, 2341, 1402, 1062,
};

const int16_t dspl_FirCoef20[32] = {
    757,  462,  634,  838,  1071, 1330, 1609, 1902, 2198, 2489, 2765, 3013, 3226, 3394, 3510, 3569,
    3569, 3510, 3394, 3226, 3013, 2765, 2489, 2198, 1902, 1609, 1330, 1071, 838,  634,  462,  757,
};

namespace {

inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Products and sums wrap like the library's 32-bit arithmetic.
inline int32_t mac(int32_t acc, int32_t a, int32_t b)
{
    return wrap(static_cast<uint32_t>(acc) + static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int16_t roundHigh(int32_t sum)
{
    return static_cast<int16_t>(wrap(static_cast<uint32_t>(sum) + 0x8000u) >> 16);
}

// One filter output of the samples x[0], x[stride], ... for the window that ends at p.
inline int16_t firAt(const int16_t* x, int32_t stride, int32_t p, const int16_t* c, int32_t taps)
{
    // taps must be even and c symmetric, since the full-window branch reads only the first half of
    // the table. A steady input of 1000 with the rate 2 row sums to 32768 * 1000, doubles to
    // 65536000 and rounds back to 1000.
    int32_t sum = 0;
    if (p < taps) {
        // The window reaches before the first sample: those inputs count as 0.
        for (int32_t j = 0; j <= p; ++j)
            sum = mac(sum, c[j], x[(p - j) * stride]);
    } else {
        // Symmetric taps: one product per pair, both inputs halved first. The halved pair fits
        // 16 bits; the sum of c * pair is doubled at the end, equal modulo 2^32 to summing 2c * pair.
        const int16_t* lo = x + (p - taps + 1) * stride;
        const int16_t* hi = x + p * stride;
        uint32_t acc = 0;
        for (int32_t j = 0; j < taps / 2; ++j) {
            int16_t pair = static_cast<int16_t>((lo[j * stride] >> 1) + (hi[-j * stride] >> 1));
            acc += static_cast<uint32_t>(c[j] * pair);
        }
        sum = wrap(acc << 1);
    }
    return roundHigh(sum);
}

inline int32_t outputCount(int32_t start, int32_t n, int32_t step)
{
    // Keeps each window end below n: start 7, n 100 and step 2 give 46 outputs, the last window
    // ending at sample 97.
    return (n - start) / step;
}

}  // namespace

void dspl_NcoInit(dspl_nco_t* nco, int32_t frequency, int32_t rate)
{
    nco->Table = dspl_NcoTab;
    nco->Sin = dspl_NcoTab + 3072;
    nco->Len = 4096;
    int32_t step = 0;
    // A rate of 0 has no step; leave the samples unshifted rather than divide by zero.
    if (frequency != 0 && rate != 0) {
        // frequency * 4096 plus half the rate must stay within 32 bits. A frequency of 1000 at
        // rate 48000 gives (4096000 + 24000) / 48000 = 85.
        int32_t f = wrap(static_cast<uint32_t>(frequency) * 4096u);
        int32_t half = rate >> 1;
        step = frequency > 0 ? (f + half) / rate : (f - half) / rate;
    }
    nco->Step = step;
}

void dspl_NcoMix(const int16_t* input, int32_t count, const dspl_nco_t* nco, int16_t* output, int32_t shift)
{
    const int32_t s = nco->Step;
    if (s == 0) {
        // This path ignores shift and leaves the sample values unchanged; memmove permits
        // overlapping buffers.
        if (count > 0 && output != input)
            std::memmove(output, input, static_cast<size_t>(count) * 2 * sizeof(int16_t));
        return;
    }
    const int16_t* t = nco->Table;
    const int16_t sh16 = static_cast<int16_t>(shift);
    const bool left = sh16 >= 0;
    // Only the low five bits of the amount count, which keeps the shift within 0..31.
    const int amount = (left ? sh16 : -int32_t{sh16}) & 31;
    uint32_t pc = 0;
    // Starting 3072 entries ahead is a quarter turn behind, and cos(a - 90 degrees) = sin(a), so
    // both phases walk the one cosine table.
    uint32_t ps = 3072;
    for (int32_t k = 0; k < count; ++k) {
        // Both parts are read before either output is written, which lets output equal input.
        int32_t x = input[2 * k];
        int32_t y = input[2 * k + 1];
        int32_t c = t[pc];
        int32_t sn = t[ps];
        // Doubling the sum of Q15 products gives Q31, so the rounded high half is Q15 again.
        uint32_t re = (static_cast<uint32_t>(c * x) - static_cast<uint32_t>(sn * y)) << 1;
        uint32_t im = (static_cast<uint32_t>(y * c) + static_cast<uint32_t>(sn * x)) << 1;
        int32_t vr = left ? wrap(re << amount) : wrap(re) >> amount;
        int32_t vi = left ? wrap(im << amount) : wrap(im) >> amount;
        output[2 * k] = roundHigh(vr);
        output[2 * k + 1] = roundHigh(vi);
        // The mask also handles negative steps: -85 takes phase 0 to 4011.
        pc = (pc + static_cast<uint32_t>(s)) & 4095u;
        ps = (ps + static_cast<uint32_t>(s)) & 4095u;
    }
}

void dspl_FreqShift(int16_t* output, const int16_t* input, int32_t count, int32_t frequency, int32_t rate,
                    int32_t shift)
{
    dspl_nco_t nco;
    // Negating the frequency turns the oscillator backwards, so a tone at frequency moves to 0 Hz.
    dspl_NcoInit(&nco, wrap(0u - static_cast<uint32_t>(frequency)), rate);
    dspl_NcoMix(input, count, &nco, output, shift);
}

// Input and output must not overlap: later windows reach back up to taps - 1 samples, which
// earlier outputs may have replaced.
int32_t dspl_FirDecimateIQ(int16_t* output, int32_t start, const int16_t* input, int32_t n,
                           const int16_t* coefficients, int32_t taps, int32_t step)
{
    if (step <= 0)
        return 0;  // no decimation step: nothing to produce
    const int32_t outputs = outputCount(start, n, step);
    for (int32_t m = 0; m < outputs; ++m) {
        int32_t p = start + m * step;
        output[2 * m] = firAt(input, 2, p, coefficients, taps);
        output[2 * m + 1] = firAt(input + 1, 2, p, coefficients, taps);
    }
    return outputs;
}

int32_t dspl_FirDecimate16(int16_t* output, int32_t start, const int16_t* input, int32_t n,
                           const int16_t* coefficients, int32_t taps, int32_t step)
{
    if (step <= 0)
        return 0;
    const int32_t outputs = outputCount(start, n, step);
    for (int32_t m = 0; m < outputs; ++m)
        output[m] = firAt(input, 1, start + m * step, coefficients, taps);
    return outputs;
}

int32_t dspl_DecimateIQ(int16_t* output, const int16_t* input, int32_t count, int32_t rate, int32_t decimate)
{
    constexpr int32_t kOne = 0x800000;
    if (rate < kOne)
        return -1;
    if (rate == kOne) {
        if (count > 0 && output != input)
            std::memmove(output, input, static_cast<size_t>(count) * 2 * sizeof(int16_t));
        return count;
    }
    // Fallback for rates without a table of their own: 2.5 uses the rate 10 row yet has step 2, as
    // the shift below drops the fraction.
    const int16_t* coefficients = dspl_FirCoef + (10 - 2) * 16;
    int32_t taps = 16;
    if (rate == 20 * kOne) {
        coefficients = dspl_FirCoef20;
        taps = 32;
    } else if (rate % kOne == 0 && rate <= 10 * kOne) {
        // rate is at least 2.0 here, so the offset cannot be negative; 3.0 gives 16.
        coefficients = dspl_FirCoef + (rate / kOne - 2) * 16;
    }
    const int32_t step = decimate != 0 ? rate >> 23 : 1;
    // Ending the first window at taps / 2 - 1 offsets the filter's delay of (taps - 1) / 2
    // samples, so outputs line up with their inputs to within half a sample.
    return dspl_FirDecimateIQ(output, taps / 2 - 1, input, count, coefficients, taps, step);
}
