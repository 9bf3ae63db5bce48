#pragma once
// Integer logarithm of linear power sums and its inverse, as the dwell statistics and the
// air-quality figures use them. Levels come out in dB with the caller's number of fraction
// bits; internally the logarithms keep 2^-14 dB.

#include <cstdint>

// 10·log10(x / 2^32) with `frac` fraction bits (0..14); never positive. x = 0 gives the floor
// of the scale, -32768 << (frac - 7) (-32768 for frac <= 7).
int32_t smc2aq_Db32(uint32_t x, int frac);
// 10·log10(x / 2^64) with `frac` fraction bits (0..14); never positive; x = 0 as above.
int32_t smc2aq_Db64(uint64_t x, int frac);

// A linear factor below 1: Mant × 2^-Shift, Mant in 0x8000..0xFFFF (0 for a factor too small).
struct smc2aq_lin_t {
    uint16_t Mant;  // 16-bit mantissa
    uint8_t Shift;  // power-of-two exponent, 15..63
};
// 10^(level / 1280) for a level in 1/128 dB below 0; -18,495 or less gives 0.
smc2aq_lin_t smc2aq_DbToLin(int32_t level);
