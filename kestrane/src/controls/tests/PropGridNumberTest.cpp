#include "kestrane/src/controls/propgrid/PropGridNumber.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct TypedCase {
    int kind;
    double min, max, current;
    const wchar_t* text;
    std::optional<double> expected;
};

TEST(PropGridNumber, TypedTextsReadWithUnitsAndClamp) {
    const TypedCase cases[] = {
        // Frequencies (Hz): unit letters g, m, k, h; without one, the unit the value is shown in.
        {2, 0, 6e9, 2.437e9, L"2.4g", 2.4e9},
        {2, 2.4e9, 2.5e9, 2.437e9, L"40", 2.5e9}, // 40 GHz: clamped to the maximum
        {2, 0, 6e9, 2.437e9, L"2412 MHz", 2.412e9},
        {2, 0, 6e9, 2.437e9, L"  2.45  ", 2.45e9},
        {2, 0, 6e9, 2.437e9, L"2.4 GHz", 2.4e9},
        {2, 0, 6e9, 20e6, L"22", 22e6},
        {2, 0, 6e9, 20e6, L"500k", 500e3},
        {2, 0, 6e9, 20e6, L"500 KHZ", 500e3},
        {2, 0, 6e9, 5000, L"7", 7000},
        {2, 0, 6e9, 500, L"300 Hz", 300},
        {2, 0, 6e9, 2e9, L"5x", 5e9},     // an unknown letter keeps the shown unit
        {2, 0, 6e9, 2e9, L"1e3k", 1e6},
        {2, 0, 6e9, 2e9, L".5g", 0.5e9},
        {2, 0, 6e9, 2e9, L"5.", 5e9},
        {2, 0, 6e9, 2e9, L"+1.5", 1.5e9},
        {2, 0, 6e9, 2e9, L"2e", 2e9},      // an exponent without digits is a unit letter
        {2, 0, 6e9, 2e9, L"1e400", 6e9},   // beyond a double: the maximum
        {2, 1e6, 1e8, 5e6, L"-3", 1e6},    // below the range: the minimum
        {2, 1e6, 1e8, 5e6, L"0x10", 1e6},  // 0 and the unit x
        // Times (microseconds): s, m (ms), u and the micro sign.
        {3, 0, 1e7, 100, L"5 ms", 5000},
        {3, 0, 1e7, 500, L"7", 7},
        {3, 0, 1e7, 1500, L"2", 2000},
        {3, 0, 1e8, 2e6, L"1.5", 1.5e6},
        {3, 0, 1e7, 1500, L"800 \u00b5s", 800},
        {3, 0, 1e7, 1500, L"800 us", 800},
        {3, 0, 1e7, 100, L"2s", 2e6},
        {3, 0, 1e7, 100, L"3 k", 3}, // no unit of times
        // Plain numbers take no unit.
        {4, -120, 20, -20, L"-35 dBm", -35},
        {4, -120, 20, -20, L"-500", -120},
        {9, 0, 100, 3, L"12 devices", 12},
        // No number: nothing is taken.
        {2, 0, 6e9, 2e9, L"abc", std::nullopt},
        {2, 0, 6e9, 2e9, L"", std::nullopt},
        {2, 0, 6e9, 2e9, L"   ", std::nullopt},
        {2, 0, 6e9, 2e9, L"-", std::nullopt},
        {2, 0, 6e9, 2e9, L".", std::nullopt},
        {2, 0, 6e9, 2e9, L"k5", std::nullopt},
        {2, 0, 6e9, 2e9, L"inf", std::nullopt},
        {2, 0, 6e9, 2e9, L"nan", std::nullopt},
    };
    for (const TypedCase& c : cases) {
        const PropGridNumber number(c.kind, c.min, c.max, c.current);
        const auto got = number.ParseTyped(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "kind " << c.kind << " text \"" << testing::PrintToString(std::wstring(c.text)) << "\"";
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << "kind " << c.kind << " text " << testing::PrintToString(std::wstring(c.text));
        }
    }
}

TEST(PropGridNumber, SpinStepsByKindAndRange) {
    struct Case {
        int kind;
        double min, max, minStep, step;
    } cases[] = {
        {2, 2.4e9, 2.5e9, 1, 1e6}, {2, 0, 100, 1, 1000}, {2, 1e8, 3e8, 1, 1e5}, {2, 1e7, 3e7, 1, 1e4},
        {2, 0, 2e7, 1, 1000},      {2, 2.4e9, 2.5e9, 2e6, 2e6},                  // raised to the minimum step
        {3, 0, 600, 1, 5},         {3, 0, 10000, 1, 50}, {3, 0, 1000, 1, 5},     // (max - min) / 200, at least 5
        {4, -120, 20, 1, 1},       {9, 0, 50, 1, 1},     {4, -120, 20, 10, 10},
        {8, 0, 1, 0.5, 1},         {8, 0, 1, 0.25, 1},
    };
    for (const Case& c : cases) {
        const PropGridNumber number(c.kind, c.min, c.max, c.min);
        EXPECT_DOUBLE_EQ(number.StepSize(c.minStep), c.step) << c.kind << " " << c.min << ".." << c.max;
    }
}

TEST(PropGridNumber, StepsStopAtTheLimitOfTheirDirection) {
    const PropGridNumber number(2, 0, 100, 50);
    EXPECT_DOUBLE_EQ(number.StepTarget(1, 1000), 100); // lands on the limit
    EXPECT_DOUBLE_EQ(number.StepTarget(-1, 1000), 0);
    EXPECT_DOUBLE_EQ(number.StepTarget(0, 1000), 50);
    const PropGridNumber above(2, 0, 100, 150); // stored without clamping
    EXPECT_DOUBLE_EQ(above.StepTarget(0, 10), 150);
    EXPECT_FALSE(above.InRange(above.StepTarget(0, 10)));
    EXPECT_DOUBLE_EQ(above.StepTarget(-1, 10), 140);
    EXPECT_TRUE(number.InRange(0));
    EXPECT_TRUE(number.InRange(100));
    EXPECT_FALSE(number.InRange(100.0001));
}

TEST(PropGridNumber, DefaultMultiplierFollowsTheShownUnit) {
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(2, 1e9), 1e9);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(2, 999999999), 1e6);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(2, 1000), 1000);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(2, 999), 1);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(3, 1e6), 1e6);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(3, 1e9), 1e6);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(3, 1000), 1000);
    EXPECT_EQ(PropGridNumber::DefaultMultiplier(4, 1e9), 1);
    EXPECT_FALSE(PropGridNumber::UnitMultiplier(4, L'k'));
    EXPECT_FALSE(PropGridNumber::UnitMultiplier(3, L'g'));
}

} // namespace
