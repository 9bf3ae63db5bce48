/*
 * Pins down how the leading-number functions read a numeric prefix from wide text: signs,
 * whitespace, where reading stops, what unreadable text yields and which limits integers clamp to.
 */
#include "kestrane/src/core/LeadingNumber.h"

#include <gtest/gtest.h>

#include <limits>

TEST(LeadingNumberTest, IntegersStopAtTheFirstNonDigitAndSaturate) {
    struct Case {
        const wchar_t* text;
        std::int64_t expected64;
        std::int32_t expected32;
    };
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    for (const Case& c : {
             // One past the 64-bit maximum still yields that maximum, and the 32-bit result clamps
             // separately at 2147483647; "- 5" gives 0 because the sign must touch its digit.
             Case{L"0", 0, 0},
             Case{L"\t+15x", 15, 15},
             Case{L"-0", 0, 0},
             Case{L"- 5", 0, 0},
             Case{L"9223372036854775807", max64, 2147483647},
             Case{L"9223372036854775808", max64, 2147483647},
             Case{L"-9223372036854775808", min64, -2147483647 - 1},
             Case{L"-99999999999999999999", min64, -2147483647 - 1},
             Case{L"\u0661\u0662", 0, 0},
         }) {
        EXPECT_EQ(LeadingInt64(c.text), c.expected64) << static_cast<const void*>(c.text);
        EXPECT_EQ(LeadingInt(c.text), c.expected32);
    }
}

TEST(LeadingNumberTest, RealsIgnoreTheProcessLocaleAndTrailingText) {
    EXPECT_DOUBLE_EQ(LeadingDouble(L" 0.5dB"), 0.5);
    EXPECT_DOUBLE_EQ(LeadingDouble(L"+1e3"), 1000.0);
    // The comma ends the number, so this is -2.0 even where a locale uses decimal commas.
    EXPECT_DOUBLE_EQ(LeadingDouble(L"-2,5"), -2.0);
    EXPECT_DOUBLE_EQ(LeadingDouble(L"1e-400"), 0.0);
    EXPECT_DOUBLE_EQ(LeadingDouble(L"x1"), 0.0);
    EXPECT_DOUBLE_EQ(LeadingDouble(L""), 0.0);
}
