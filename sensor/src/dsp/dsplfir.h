// Oscillator frequency shift and symmetric FIR decimation of the DSP library.
// Complex samples are pairs of signed 16-bit values, in-phase first, one pair per 32-bit word.
#pragma once

#include <cstdint>

// Oscillator table: 32768 x cos(2*pi*i/4096), capped at 32767. Entry (i + 3072) mod 4096 is the sine.
extern const int16_t (&dspl_NcoTab)[4096];

// Decimation filters in 1/65536, symmetric, unit gain at 0 Hz: rates 2 to 10 (16 taps each,
// one after the other, the table of a rate at (rate - 2) * 16) and rate 20 (32 taps).
extern const int16_t dspl_FirCoef[9 * 16];
extern const int16_t dspl_FirCoef20[32];

// Oscillator record.
struct dspl_nco_t {
    const int16_t* Table;  // the oscillator table
    const int16_t* Sin;    // its sine view, entry 3072
    int32_t Len;           // table length, 4096
    int32_t Step;          // phase step in 1/4096 turn per sample; 0 = no shift
};

// Fills the oscillator for frequency / rate (same unit), the step rounded half away from zero.
void dspl_NcoInit(dspl_nco_t* nco, int32_t frequency, int32_t rate);

// output[k] = input[k] * e^(2*pi*i*k*Step/4096) in Q15, the phase starting at 0 on every call;
// each product is shifted by shift (left when >= 0) before rounding. Step 0 copies.
void dspl_NcoMix(const int16_t* input, int32_t count, const dspl_nco_t* nco, int16_t* output, int32_t shift);

// Multiplies sample k by e^(-2*pi*i*frequency*k/rate); output may equal input.
void dspl_FreqShift(int16_t* output, const int16_t* input, int32_t count, int32_t frequency, int32_t rate,
                    int32_t shift);

// Filters complex samples with taps coefficients and keeps every step-th output, the first
// output's window ending at input index start. Returns (n - start) / step.
int32_t dspl_FirDecimateIQ(int16_t* output, int32_t start, const int16_t* input, int32_t n,
                           const int16_t* coefficients, int32_t taps, int32_t step);

// The same on real samples.
int32_t dspl_FirDecimate16(int16_t* output, int32_t start, const int16_t* input, int32_t n,
                           const int16_t* coefficients, int32_t taps, int32_t step);

// Decimating low-pass for a rate in Q23 (0x800000 = 1.0): rate 1.0 copies, 2.0 to 10.0 and 20.0
// use their own tables, other rates above 1.0 the rate-10 table; keeps every (rate >> 23)-th
// output when decimate is not 0. Returns the output count, or -1 for a rate below 1.0.
int32_t dspl_DecimateIQ(int16_t* output, const int16_t* input, int32_t count, int32_t rate, int32_t decimate);
