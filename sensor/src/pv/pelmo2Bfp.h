#pragma once
// Block-floating values of the image suppression: a Q15 mantissa and a power-of-two exponent,
// value = mantissa / 32768 × 2^exponent.

#include <cstdint>

struct pelmo2Bfp {
    int16_t m = 0;  // Q15 mantissa
    int32_t e = 0;  // exponent

    // A Q15 value (exponent 0) and a normalised Q31 value.
    static pelmo2Bfp fromQ15(int16_t x) { return {x, 0}; }
    static pelmo2Bfp fromQ31(int32_t x);
    // 1.0 as a normalised value.
    static pelmo2Bfp one() { return {16384, 1}; }

    // Aligns the operand with the smaller exponent to the larger one (rounding right shift) and
    // keeps the larger exponent, without renormalising (the mantissa saturates).
    friend pelmo2Bfp operator+(pelmo2Bfp a, pelmo2Bfp b);
    friend pelmo2Bfp operator-(pelmo2Bfp a, pelmo2Bfp b);
    // 2 × m1 × m2 normalised, its rounded high half, exponent e1 + e2 less the normalising shift.
    friend pelmo2Bfp operator*(pelmo2Bfp a, pelmo2Bfp b);
    // Fractional division of the normalised mantissas (a numerator not below the denominator is
    // halved first); 0 for a zero denominator.
    friend pelmo2Bfp operator/(pelmo2Bfp a, pelmo2Bfp b);
    pelmo2Bfp operator-() const;

    pelmo2Bfp normalised() const;
    // Back to Q15 by the exponent (saturating).
    int16_t toQ15() const;
};
