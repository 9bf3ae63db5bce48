/*
 * Stateless integer helpers: bit count, Euclid's divisor, highest set bit.
 */
#include "sensor/src/smc/smc2_aqmath.h"

int smc2aq_BitCount(uint32_t x) { return __builtin_popcount(x); }

uint32_t smc2aq_Gcd(uint32_t a, uint32_t b)
{
    // (12, 18) becomes (6, 12), then (0, 6), giving 6.
    while (a != 0) {
        uint32_t r = b % a;
        b = a;
        a = r;
    }
    return b;
}

// Zero is tested first because __builtin_clzll(0) is undefined.
int smc2aq_Msb64(uint64_t x) { return x == 0 ? -1 : 63 - __builtin_clzll(x); }
