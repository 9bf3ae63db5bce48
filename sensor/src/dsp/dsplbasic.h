// Fixed-point basics of the DSP library: Q15/Q31 operators, logarithm and square root,
// bit-vector and word helpers, and the dither random generator.
//
// Q15: signed 16-bit fraction n / 32768. Q31: signed 32-bit fraction n / 2^31.
// Nothing saturates unless stated: sums, products and shifts wrap like 32-bit integers.
#pragma once

#include <cstdint>

// Logarithm steps of the normalised mantissa: round(-100 * log10((16 + k) / 32)).
extern const int32_t dspl_LogTab[16];
// Q15 square roots of (16 + k) / 32.
extern const int16_t dspl_SqrtTab[16];

// a + b, wrapping.
int32_t dspl_Add32(int32_t a, int32_t b);
// x in the high half: x << 16.
int32_t dspl_DepositH(int16_t x);
// x in the low half (already sign-extended).
int32_t dspl_DepositL(int32_t x);
// The low 16 bits of x.
int16_t dspl_Extract16(int32_t x);
// The high half of x, rounded: (x + 0x8000) >> 16.
int16_t dspl_Round32(int32_t x);
// Q31 product 2 * a * b of two Q15 values (wraps for -1 * -1).
int32_t dspl_Mult32(int16_t a, int16_t b);
// x << n for n > 0, else x >> -n (arithmetic); 32-bit result.
int32_t dspl_Shl16(int16_t x, int16_t n);
// Left shifts that bring x into [0x4000, 0x7FFF]; negative values are complemented first.
int16_t dspl_Norm16(int16_t x);
// Left shifts that bring x into [0x40000000, 0x7FFFFFFF]; negative values are complemented first.
int16_t dspl_Norm32(int32_t x);

// 10 * log10(x / 2^31) in 0.1 dB; -963 for x <= 0.
int32_t dspl_Db32(int32_t x);
// 10 * log10(x / 2^15) in 0.1 dB; -482 for x <= 0.
int32_t dspl_Db16(int16_t x);
// Q15 square root of a Q15 value; 0 for x <= 0.
int16_t dspl_Sqrt16(int16_t x);
// Q31 square root of a Q31 value; 0 for x <= 0.
int32_t dspl_Sqrt32(int32_t x);

// Copies n 32-bit words.
void dspl_CopyWords(const uint32_t* source, uint32_t* destination, int32_t n);
// Copies the whole words that hold nBits bits.
void dspl_CopyBits(const uint32_t* source, uint32_t* destination, int32_t nBits);
// 1 when the first nBits bits are equal, bit 0 being the top bit of the first word.
int32_t dspl_BitsEqual(const uint32_t* a, const uint32_t* b, int32_t nBits);
// Packs n 16-bit values pairwise into words, the first of a pair in the high half.
void dspl_PackHalves(const uint16_t* values, uint32_t* words, int32_t n);
// Unpacks the halves that hold nBits bits, the high half of each word first.
void dspl_UnpackHalves(const uint32_t* words, uint16_t* values, int32_t nBits);

// Minimal-standard uniform generator; the state is kept XOR 0x75BD924. Returns the new value.
int32_t dspl_Rand(int32_t* state);
