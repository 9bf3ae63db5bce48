#pragma once
// Bit helpers of the monitoring engine. Its integer logarithms are the DSP library's
// (sensor/src/dsp/dspldb.h): the dwell statistics below the engine use them too.

#include <array>
#include <cstdint>

// Set bits of a 32-bit word.
int smc2aq_BitCount(uint32_t x);
// Greatest common divisor (gcd(0, b) = b).
uint32_t smc2aq_Gcd(uint32_t a, uint32_t b);
// Highest set bit of each byte value (entry 0 = 0xFF), fixed at build time.
constexpr std::array<uint8_t, 256> smc2aq_MakeMsbTable()
{
    std::array<uint8_t, 256> t{};
    t[0] = 0xFF;
    for (int i = 1; i < 256; ++i)
        for (int b = 7; b >= 0; --b)
            if (i & (1 << b)) {
                t[i] = static_cast<uint8_t>(b);
                break;
            }
    return t;
}
inline constexpr std::array<uint8_t, 256> smc2aq_MsbTable = smc2aq_MakeMsbTable();
// Index of the highest set bit of a 64-bit value, -1 for 0.
int smc2aq_Msb64(uint64_t x);
