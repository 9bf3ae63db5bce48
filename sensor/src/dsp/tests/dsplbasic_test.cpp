/*
 * Checks the fixed-point basics against exact values at the edges and against double-precision
 * formulas across the range. The edge cases pin down wrapping, rounding direction and the results
 * for zero and negative input, which a tolerance would hide. The sweeps advance by a fraction of
 * x, so every octave is sampled without visiting every value. The tests share no state; within the
 * generator and bit-vector tests, later checks build on what earlier calls left behind.
 */
#include "sensor/src/dsp/dsplbasic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sensor/src/dsp/dsplops.h"

namespace {

TEST(DsplBasic, TablesFollowTheirFormulas)
{
    for (int k = 0; k < 16; ++k) {
        // The 16 entries cover mantissas from 16/32 to 31/32, in tenths of a decibel below full
        // scale: k = 0 gives 30, k = 15 gives 1.
        EXPECT_EQ(dspl_LogTab[k], std::lround(-100.0 * std::log10((16.0 + k) / 32.0))) << k;
        EXPECT_NEAR(dspl_SqrtTab[k], 32768.0 * std::sqrt((16.0 + k) / 32.0), 1.0) << k;
    }
}

TEST(DsplBasic, LogarithmEdgeValues)
{
    struct Case {
        int32_t x;
        int32_t db;
    };
    // Full scale is 2^31, so x = 1 gives 100 * log10(2^-31) = -933. Zero and negative input give
    // -963, the level of 2^-32, one halving further down. The largest input gives -1 rather than 0
    // because the last table entry stands for 31/32.
    for (Case c : {Case{0x7FFFFFFF, -1}, Case{0x40000000, -30}, Case{1, -933}, Case{0, -963}, Case{-1, -963},
                   Case{INT32_MIN, -963}})
        EXPECT_EQ(dspl_Db32(c.x), c.db) << std::hex << c.x;
    EXPECT_EQ(dspl_Db16(0x4000), -30);
    // The 16-bit floor follows the same rule: 100 * log10(2^-16) = -482.
    EXPECT_EQ(dspl_Db16(0), -482);
    EXPECT_EQ(dspl_Db16(-5), -482);
    EXPECT_EQ(dspl_Db16(0x7FFF), -1);
}

// The 32-bit sweep counts in 64 bits because its last step goes past 2^31 - 1, which would
// overflow an int32_t before the loop condition could end it.
TEST(DsplBasic, LogarithmTracksTheTrueValueAcrossTheRange)
{
    // Mantissa steps of up to 0.26 dB plus the rounding of the table and of the exponent term.
    for (int64_t x = 1; x <= 0x7FFFFFFF; x = x + x / 7 + 1) {
        double exact = 100.0 * std::log10(x / 2147483648.0);
        EXPECT_NEAR(dspl_Db32(static_cast<int32_t>(x)), exact, 3.5) << x;
    }
    for (int32_t x = 1; x < 32768; x = x + x / 7 + 1) {
        double exact = 100.0 * std::log10(x / 32768.0);
        EXPECT_NEAR(dspl_Db16(static_cast<int16_t>(x)), exact, 3.5) << x;
    }
}

TEST(DsplBasic, SquareRootEdgeValues)
{
    // The root of 0.5 comes out as 0x5A83 = 23171 in the high half, against an exact 23170.5; this
    // is why the table test allows a difference of 1.
    EXPECT_EQ(dspl_Sqrt32(0x40000000), 0x5A830000);
    // 32252 is 32768 * sqrt(31/32): the largest input gets the root of the last table mantissa,
    // not full scale.
    EXPECT_EQ(dspl_Sqrt32(0x7FFFFFFF), 32252 << 16);
    EXPECT_EQ(dspl_Sqrt32(0), 0);
    EXPECT_EQ(dspl_Sqrt32(-7), 0);
    // 0x2000 is 0.25 in Q15, and its root 0.5 is 16384.
    EXPECT_EQ(dspl_Sqrt16(0x2000), 16384);
    EXPECT_EQ(dspl_Sqrt16(0), 0);
    EXPECT_EQ(dspl_Sqrt16(-1), 0);
}

TEST(DsplBasic, SquareRootTracksTheTrueValueAcrossTheRange)
{
    // A 16-entry table: within 2 % of the true root over every octave.
    for (int64_t x = 1; x <= 0x7FFFFFFF; x = x + x / 5 + 1) {
        double exact = std::sqrt(x / 2147483648.0) * 2147483648.0;
        EXPECT_NEAR(dspl_Sqrt32(static_cast<int32_t>(x)), exact, exact * 0.02) << x;
    }
    for (int32_t x = 1; x < 32768; x = x + x / 5 + 1) {
        double exact = std::sqrt(x / 32768.0) * 32768.0;
        EXPECT_NEAR(dspl_Sqrt16(static_cast<int16_t>(x)), exact, exact * 0.02 + 1.0) << x;
    }
}

// The result is the left shift that brings a value to full scale without changing its sign. 1
// needs 14 places to reach 0x4000, while -1 can go 15 places to -0x8000, so negative powers of two
// allow one more than positive ones. Zero has no such shift and gives 0.
TEST(DsplBasic, Normalisation)
{
    struct Case16 {
        int16_t x;
        int16_t n;
    };
    for (Case16 c : {Case16{1, 14}, Case16{-1, 15}, Case16{0, 0}, Case16{0x4000, 0}, Case16{0x7FFF, 0},
                     Case16{0x3FFF, 1}, Case16{-0x8000, 0}, Case16{-0x4000, 1}, Case16{-0x4001, 0}, Case16{-2, 14}})
        EXPECT_EQ(dspl_Norm16(c.x), c.n) << c.x;
    struct Case32 {
        int32_t x;
        int16_t n;
    };
    for (Case32 c : {Case32{1, 30}, Case32{-1, 31}, Case32{0, 0}, Case32{0x40000000, 0}, Case32{INT32_MAX, 0},
                     Case32{INT32_MIN, 0}, Case32{0x00010000, 14}, Case32{-2, 30}})
        EXPECT_EQ(dspl_Norm32(c.x), c.n) << c.x;
}

TEST(DsplBasic, OperatorsWrapInsteadOfSaturating)
{
    EXPECT_EQ(dspl_Add32(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(dspl_Add32(-5, 3), -2);
    EXPECT_EQ(dspl_Sub32(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(dspl_DepositH(-2), static_cast<int32_t>(0xFFFE0000u));
    EXPECT_EQ(dspl_DepositH(0x7FFF), 0x7FFF0000);
    EXPECT_EQ(dspl_DepositL(-7), -7);
    EXPECT_EQ(dspl_Extract16(0x12348765), static_cast<int16_t>(0x8765));
    EXPECT_EQ(dspl_Round32(0x12347FFF), 0x1234);
    EXPECT_EQ(dspl_Round32(0x12348000), 0x1235);
    // Rounding adds 0x8000 before taking the high half: -32768 + 32768 is 0, so a negative half
    // rounds up.
    EXPECT_EQ(dspl_Round32(static_cast<int32_t>(0xFFFF8000u)), 0);
    EXPECT_EQ(dspl_Round32(INT32_MAX), INT16_MIN);  // the rounding carry wraps
    EXPECT_EQ(dspl_Mult32(0x4000, 0x4000), 0x20000000);  // 0.5 * 0.5 = 0.25
    // Products are doubled to stay fractional: 32768 * 32767 * 2 is 0x7FFF0000. With both factors
    // at -0x8000 the doubled product is 2^31, one more than int32_t holds.
    EXPECT_EQ(dspl_Mult32(-0x8000, 0x7FFF), -0x7FFF0000);
    EXPECT_EQ(dspl_Mult32(-0x8000, -0x8000), INT32_MIN);  // -1 * -1 wraps
    EXPECT_EQ(dspl_Mac32(100, 0x4000, 0x4000), 0x20000064);
    EXPECT_EQ(dspl_Msu32(0, 0x4000, 0x4000), -0x20000000);
    EXPECT_EQ(dspl_Negate32(INT32_MIN), INT32_MIN);
    EXPECT_EQ(dspl_Negate32(5), -5);
}

// A negative count shifts the other way. Right shifts round toward minus infinity, while the
// rounding forms add half a unit first, so halves go up: 2.5 becomes 3 and -2.5 becomes -2.
TEST(DsplBasic, Shifts)
{
    EXPECT_EQ(dspl_Shl16(3, 4), 48);
    EXPECT_EQ(dspl_Shl16(0x7FFF, 16), 0x7FFF0000);
    EXPECT_EQ(dspl_Shl16(-0x8000, 17), 0);  // wraps out of 32 bits
    EXPECT_EQ(dspl_Shl16(-7, -1), -4);      // arithmetic: toward minus infinity
    EXPECT_EQ(dspl_Shl16(100, 0), 100);
    EXPECT_EQ(dspl_Shr32(-7, 1), -4);
    EXPECT_EQ(dspl_Shr32(3, -2), 12);
    EXPECT_EQ(dspl_Shl32(3, 2), 12);
    EXPECT_EQ(dspl_Shl32(-8, -2), -2);
    EXPECT_EQ(dspl_ShrRound32(5, 1), 3);
    EXPECT_EQ(dspl_ShrRound32(-5, 1), -2);
    EXPECT_EQ(dspl_ShrRound32(6, 2), 2);
    EXPECT_EQ(dspl_ShrRound32(3, -1), 6);
    EXPECT_EQ(dspl_ShrRound16(5, 1), 3);
    EXPECT_EQ(dspl_ShrRound16(-5, 1), -2);
    EXPECT_EQ(dspl_ShrRound16(0x2000, 14), 1);
    EXPECT_EQ(dspl_ShrRound16(0x1FFF, 14), 0);
    // 0x40000000 plus the rounding bit 2^30 is 0x80000000, which is negative as a signed word, so
    // the arithmetic shift leaves -1.
    EXPECT_EQ(dspl_ShrRound16(0x4000, 15), -1);  // the rounding bit carries into the sign
    EXPECT_EQ(dspl_ShrRound16(3, -2), 12);
    EXPECT_EQ(dspl_ShrRound16(0x4000, -1), INT16_MIN);  // wraps in 16 bits
}

// The operands include 0xFFFF and 0x10000, on either side of the split into 16-bit halves: the
// first has only a low half, the second only a high one. The product is doubled after rounding,
// which doubles the rounding error as well.
TEST(DsplBasic, FractionalMultiplyMatchesTheExactProduct)
{
    // Rounded at two places: within 2 units of 2ab / 2^32.
    const int32_t values[] = {0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFF, 0x40000000, -0x40000000, 0x12345678, -0x0FEDCBA9,
                              0x0000FFFF, 0x00010000, 65535, 46341};
    for (int32_t a : values) {
        for (int32_t b : values) {
            double exact = 2.0 * static_cast<double>(a) * static_cast<double>(b) / 4294967296.0;
            EXPECT_NEAR(dspl_MultFrac32(a, b), exact, 2.0) << a << " " << b;
        }
    }
    EXPECT_EQ(dspl_MultFrac32(0x40000000, 0x40000000), 0x20000000);
    EXPECT_EQ(dspl_MultFrac32(-0x40000000, 0x40000000), -0x20000000);
    EXPECT_EQ(dspl_MultFrac32x16(0x40000000, 0x4000), 0x20000000);
}

TEST(DsplBasic, FractionalDivide)
{
    EXPECT_EQ(dspl_DivS(0x4000, 0x7FFF), 16384);
    // Equal magnitudes would give 32768, which Q15 cannot hold, so the result is held at 0x7FFF;
    // with differing signs -0x8000 is exact.
    EXPECT_EQ(dspl_DivS(1234, 1234), 0x7FFF);
    EXPECT_EQ(dspl_DivS(-1234, 1234), -0x8000);
    EXPECT_EQ(dspl_DivS(-0x8000, -0x8000), 0x7FFF);
    EXPECT_EQ(dspl_DivS(0, 5), 0);
    EXPECT_EQ(dspl_DivS(1, 3), 10922);  // truncated: 32768 / 3 = 10922.67
    // The division works on magnitudes and applies the sign last, so it truncates toward zero,
    // unlike the right shifts.
    EXPECT_EQ(dspl_DivS(-1, 3), -10922);
    EXPECT_EQ(dspl_DivS(1, -4), -8192);
}

TEST(DsplBasic, DoubleToQ15)
{
    EXPECT_EQ(dspl_ToQ15(0.5), 16384);
    EXPECT_EQ(dspl_ToQ15(1.0), 32767);
    // -1.0 gets there through the floor of -32767.5; only lower input such as -2.0 meets the
    // limit.
    EXPECT_EQ(dspl_ToQ15(-1.0), -32768);
    EXPECT_EQ(dspl_ToQ15(-2.0), -32768);
    EXPECT_EQ(dspl_ToQ15(0.99999), 32767);
    EXPECT_EQ(dspl_ToQ15(-0.5 / 32768.0), 0);   // -0.5 LSB rounds up
    EXPECT_EQ(dspl_ToQ15(-1.5 / 32768.0), -1);  // halves go up
    EXPECT_EQ(dspl_ToQ15(1.5 / 32768.0), 2);
}

TEST(DsplBasic, RandomGeneratorFollowsTheMinimalStandard)
{
    int32_t state = 0;
    // The state is stored XORed with 0x75BD924 = 123459876, so a stored 0 stands for that number
    // and is a valid start.
    const int64_t expected = 16807LL * 123459876LL % 2147483647LL;
    EXPECT_EQ(dspl_Rand(&state), expected);
    EXPECT_EQ(state, static_cast<int32_t>(expected ^ 0x75BD924));

    // Further values follow x' = 16807 x mod (2^31 - 1), the state always masked.
    int64_t x = expected;
    for (int i = 0; i < 1000; ++i) {
        x = 16807 * x % 2147483647;
        // Each value depends on the one before, so the first mismatch ends the test instead of
        // repeating a thousand times.
        ASSERT_EQ(dspl_Rand(&state), x) << i;
        ASSERT_EQ(state, static_cast<int32_t>(x ^ 0x75BD924));
    }

    // A state that unmasks to 0 would stick at 0: it becomes 2^31 - 1 instead.
    int32_t zero = 0x75BD924;
    EXPECT_EQ(dspl_Rand(&zero), 0x7FFFFFFF);
}

TEST(DsplBasic, BitVectors)
{
    const uint32_t a[3] = {0xDEADBEEF, 0x12345678, 0xCAFEF00D};
    // The changed bit is the ninth from the top of word 1, so 40 bits still match and 41 do not.
    // Word 2 differs too but lies beyond the lengths compared.
    uint32_t b[3] = {0xDEADBEEF, 0x12345678 ^ 0x00800000, 0x0};  // bit 40 from the top of word 0
    EXPECT_EQ(dspl_BitsEqual(a, b, 40), 1);
    EXPECT_EQ(dspl_BitsEqual(a, b, 41), 0);
    EXPECT_EQ(dspl_BitsEqual(a, b, 32), 1);
    EXPECT_EQ(dspl_BitsEqual(a, b, 0), 1);
    b[0] ^= 1;  // last bit of the first word
    EXPECT_EQ(dspl_BitsEqual(a, b, 31), 1);
    EXPECT_EQ(dspl_BitsEqual(a, b, 32), 0);

    // The last word is a marker: 33 bits round up to two words, and the third must stay untouched.
    uint32_t copy[3] = {0, 0, 0x55555555};
    dspl_CopyBits(a, copy, 33);  // two whole words
    EXPECT_EQ(copy[0], a[0]);
    EXPECT_EQ(copy[1], a[1]);
    EXPECT_EQ(copy[2], 0x55555555u);
    dspl_CopyWords(a, copy, 3);
    EXPECT_EQ(copy[2], a[2]);

    const uint16_t halves[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    uint32_t words[3] = {0, 0, 0xFFFFFFFF};
    dspl_PackHalves(halves, words, 5);
    // The first half goes to the high 16 bits, the same top-down order in which the bits are
    // counted above.
    EXPECT_EQ(words[0], 0x11112222u);
    EXPECT_EQ(words[1], 0x33334444u);
    EXPECT_EQ(words[2], 0x55550000u);  // an odd last value fills the high half only

    // The sixth element is a marker that shows nothing is written past the fifth half.
    uint16_t back[6] = {0, 0, 0, 0, 0, 0xABCD};
    dspl_UnpackHalves(words, back, 65);  // ceil(65 / 16) = 5 halves
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(back[i], halves[i]) << i;
    EXPECT_EQ(back[5], 0xABCD);
}

}  // namespace
