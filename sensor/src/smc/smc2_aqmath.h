#pragma once
// Integer logarithm and bit helpers of the monitoring engine. Levels come out in dB with the
// caller's number of fraction bits; internally the logarithms keep 2^-14 dB.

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

// Set bits of a 32-bit word.
int smc2aq_BitCount(uint32_t x);
// Greatest common divisor (gcd(0, b) = b).
uint32_t smc2aq_Gcd(uint32_t a, uint32_t b);
// Highest set bit of each byte value (entry 0 = 0xFF); built by smc2aq_MsbTableInit.
extern uint8_t smc2aq_MsbTable[256];
void smc2aq_MsbTableInit();
// Index of the highest set bit of a 64-bit value, -1 for 0.
int smc2aq_Msb64(uint64_t x);
