/*
 * Pins down the exact text ValueFormat gives for plain numbers and for point value patterns.
 */
#include "platform/chart/ValueFormat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::chart {
namespace {

// Covers the awkward cases: negative zero loses its sign, 0.1 + 0.2 hides its binary rounding
// error, a third stops at six digits, and NaN gives empty text.
TEST(ValueFormatTest, NumbersReadAsTheAxesShowThem) {
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {-0.0, L"0"},
        {100, L"100"},
        {-120, L"-120"},
        {2.5, L"2.5"},
        {-540.0 / 60.0, L"-9"},          // a time axis in seconds labelled in minutes
        {0.1 + 0.2, L"0.3"},
        {2400000000.0, L"2400000000"},
        {1e20, L"1e+20"},
        {1.0 / 3.0, L"0.333333"},
        {NAN, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueFormat::number(c.value), c.text) << c.value;
}

TEST(ValueFormatTest, PointValueFormatReplacesEveryPercentV) {
    EXPECT_EQ(ValueFormat::pointValue(L"%v", -47), L"-47");
    EXPECT_EQ(ValueFormat::pointValue(L"%v dBm (%v)", 3.5), L"3.5 dBm (3.5)");
    // A percent sign with no v after it stays as it is.
    EXPECT_EQ(ValueFormat::pointValue(L"100%", 1), L"100%");
    EXPECT_EQ(ValueFormat::pointValue(L"", 1), L"");
}

} // namespace
} // namespace platform::chart
