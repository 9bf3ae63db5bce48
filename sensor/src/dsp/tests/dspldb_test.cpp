/*
 * Checks the fixed-point conversions between linear power and decibels against double-precision
 * logarithms and powers. Random inputs cover the general error bound, and fixed inputs pin zero,
 * full scale and the level where the inverse yields 0.
 */
#include "sensor/src/dsp/dspldb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Decibels relative to 2^64, so a full-scale x is close to 0 and x = 1 gives about -192.66.
double refDb64(uint64_t x) { return 10.0 * std::log10(static_cast<double>(x)) - 64 * 10.0 * std::log10(2.0); }

TEST(DsplDb, Db64AndDb32MatchTheLogarithmWithinOneStep)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads x over many magnitudes; a plain draw would nearly always be
        // close to full scale.
        uint64_t x = rng() >> (rng() % 64);
        if (x == 0)
            continue;
        for (int frac : {0, 7, 8, 14}) {
            double want = refDb64(x) * (1 << frac);
            EXPECT_NEAR(smc2aq_Db64(x, frac), want, 0.5 + (1 << frac) * 2e-4) << x << " frac " << frac;
        }
        uint32_t y = static_cast<uint32_t>(x);
        if (y != 0) {
            EXPECT_NEAR(smc2aq_Db32(y, 7), (10.0 * std::log10(double(y)) - 320 * std::log10(2.0)) * 128, 0.6);
        }
    }
    EXPECT_EQ(smc2aq_Db64(0, 7), -32768);
    EXPECT_EQ(smc2aq_Db64(0, 8), -65536);
    EXPECT_EQ(smc2aq_Db64(~0ull, 7), 0);
    EXPECT_EQ(smc2aq_Db64(1ull << 63, 7), -385);  // -3.0103 dB
    EXPECT_EQ(smc2aq_Db64(1, 7), -24660);          // -192.66 dB
}

TEST(DsplDb, DbToLinIsTheInverseWithinItsMantissa)
{
    for (int32_t level = -18494; level <= 0; level += 7) {
        smc2aq_lin_t l = smc2aq_DbToLin(level);
        ASSERT_GE(l.Mant, 0x8000) << level;
        ASSERT_GE(l.Shift, 15);
        ASSERT_LE(l.Shift, 63);
        double got = l.Mant * std::ldexp(1.0, -l.Shift);
        // The level has 7 fraction bits, so level / 128 dB divided by 10 is level / 1280.
        double want = std::pow(10.0, level / 1280.0);
        EXPECT_NEAR(got / want, 1.0, 1.0 / 20000) << level;
    }
    // At and below -144.5 dB the factor is 0; 0 dB is 1.
    EXPECT_EQ(smc2aq_DbToLin(-18495).Mant, 0);
    EXPECT_EQ(smc2aq_DbToLin(-30000).Mant, 0);
    smc2aq_lin_t one = smc2aq_DbToLin(0);
    EXPECT_EQ(one.Mant, 0x8000);
    EXPECT_EQ(one.Shift, 15);
}

}  // namespace
