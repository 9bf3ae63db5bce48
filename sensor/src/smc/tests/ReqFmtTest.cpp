// Text helpers of the engine's logs.

#include "sensor/src/smc/smc_fmt.h"

#include "sensor/src/hal/hal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A fixed-point value with `bits` fraction bits and the text expected for it.
struct FixCase {
    int32_t value;
    int bits;
    const char* text;
};

TEST(ReqFmtTest, FixedPointRoundsAndKeepsTheSignOnlyWhenNegative)
{
    // Formats with 1 or 5 fraction bits show one decimal, those with 6 to 8 two. Rounding is to
    // nearest: 1/32 = 0.031 prints 0.0, 2/32 = 0.0625 prints 0.1, and -1/128 = -0.0078 prints
    // -0.01. The lowest int32_t is included because its magnitude does not fit the type.
    const FixCase cases[] = {
        {-384, 7, "-3.00"}, {640, 7, "5.00"},   {0, 7, "0.00"},      {-1, 7, "-0.01"},
        {3200, 5, "100.0"}, {1, 5, "0.0"},      {2, 5, "0.1"},       {-3200, 5, "-100.0"},
        {129, 7, "1.01"},   {191, 7, "1.49"},   {25600, 8, "100.00"}, {0x7FFFFFFF, 7, "16777215.99"},
        {-0x7FFFFFFF - 1, 7, "-16777216.00"},   {3, 1, "1.5"},        {1, 6, "0.02"},
    };
    for (const FixCase& c : cases) {
        char buf[SMC_FMT_LEN];
        EXPECT_STREQ(smcFmtFix(c.value, c.bits, buf), c.text) << c.value << "/" << c.bits;
    }
}

TEST(ReqFmtTest, SixtyFourBitValuesPrintInNineDigitGroups)
{
    // Inner groups need their leading zeros: 1000000000000000001 splits into 1, 000000000 and
    // 000000001. INT64_MIN cannot simply be negated.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999999999, "999999999"},
        {1000000000, "1000000000"},
        {-1234567890, "-1234567890"},
        {1000000000000000001ll, "1000000000000000001"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
        {-5, "-5"},
    };
    for (const auto& c : cases) {
        char buf[SMC_FMT_LEN];
        EXPECT_STREQ(smcFmtInt64(c.first, buf), c.second);
    }
    char buf[SMC_FMT_LEN];
    // The low word comes first in the arguments and last in the text, padded to 16 digits.
    EXPECT_STREQ(smcFmtHex64(0x89ABCDEF, 0x01234567, buf), "0123456789ABCDEF");
    EXPECT_STREQ(smcFmtHex64(5, 0, buf), "0000000000000005");
}

TEST(ReqFmtTest, TimeIsHoursMinutesSecondsMillisecondsAndClampsAtAYear)
{
    // A chip layer for the tick conversion, gone again with the test.
    const halOwner_t chip = hal_Create({});
    halCtx_t& hal = *chip;
    hal.halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
    char buf[SMC_FMT_LEN];
    EXPECT_STREQ(smcFmtTime(hal, 0, buf), "0:00:00.000");
    // 1 h 2 min 3.456 s at 40 ticks per microsecond.
    EXPECT_STREQ(smcFmtTime(hal, 3723456000ull * 40, buf), "1:02:03.456");
    // 8760 h * 3600 s = 31536000 s is the limit itself; anything longer prints the same.
    EXPECT_STREQ(smcFmtTime(hal, 31536000000000ull * 40, buf), "8760:00:00.000");
    EXPECT_STREQ(smcFmtTime(hal, UINT64_MAX, buf), "8760:00:00.000");
}

} // namespace
