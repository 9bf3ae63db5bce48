/*
 * Checks the bit-count, greatest-common-divisor and highest-set-bit helpers at their edges: bits
 * are numbered from 0, and a zero argument gives -1 from smc2aq_Msb64 but 0xFF from the byte
 * table.
 */
#include "sensor/src/smc/smc2_aqmath.h"

#include <gtest/gtest.h>


namespace {

TEST(L2AqMath, BitHelpers)
{
    EXPECT_EQ(smc2aq_BitCount(0), 0);
    EXPECT_EQ(smc2aq_BitCount(0xFFFFFFFF), 32);
    EXPECT_EQ(smc2aq_BitCount(0x80000001), 2);
    EXPECT_EQ(smc2aq_Gcd(2, 6), 2u);
    EXPECT_EQ(smc2aq_Gcd(12, 3), 3u);
    EXPECT_EQ(smc2aq_Gcd(7, 5), 1u);
    EXPECT_EQ(smc2aq_Gcd(0, 5), 5u);
    EXPECT_EQ(smc2aq_MsbTable[0], 0xFF);
    EXPECT_EQ(smc2aq_MsbTable[1], 0);
    EXPECT_EQ(smc2aq_MsbTable[0x80], 7);
    EXPECT_EQ(smc2aq_MsbTable[0x7F], 6);
    EXPECT_EQ(smc2aq_Msb64(0), -1);
    EXPECT_EQ(smc2aq_Msb64(1ull << 63), 63);
    EXPECT_EQ(smc2aq_Msb64(0x1234), 12);
}

}  // namespace
