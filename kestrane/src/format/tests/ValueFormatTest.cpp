/*
 * Checks the texts that the value formatters give for frequencies, durations, counts, whole-number
 * units, dates and trace captions. Most expected texts are built with FormatResourceString from
 * the resource id the formatter has to pick, so these cases test the choice of format and the
 * scaled number, not the wording. A few literals such as "2.437 GHz" pin the final text as well.
 * The last test switches the process's numeric locale and has to put it back before it ends.
 */
#include "kestrane/src/format/ValueFormat.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace {

// gtest makes a new fixture object for each test, so no test sees the env_ of another.
class ConsoleValueFormatTest : public ::testing::Test {
protected:
    ConsoleEnvironment env_;
};

TEST_F(ConsoleValueFormatTest, FrequenciesTakeTheResourceOfTheirMagnitude) {
    // The sign is kept apart from the shown number because the minus goes before the whole
    // formatted text: -5.5e6 is format 443 with 5.5 and a leading "-".
    struct Case {
        double hertz;
        std::uint32_t id;
        double shown;
        bool negative;
    };
    // The values sit on and around the limits. A limit belongs to the larger unit (1e9 takes 440,
    // 1000.0 takes 446), while 999999.0 stays below it as 999.999. The id also changes within a
    // unit: 1.5e4 takes 445 and 1000.0 takes 446.
    const Case cases[] = {
        {2437000000.0, 440, 2.437, false}, {999999.0, 444, 999.999, false}, {0.0, 449, 0.0, false},
        {-5.5e6, 443, 5.5, true},          {1e9, 440, 1.0, false},          {5.18e8, 441, 518.0, false},
        {2.0e7, 442, 20.0, false},         {1.5e4, 445, 15.0, false},       {1000.0, 446, 1.0, false},
        {999.0, 447, 999.0, false},        {10.0, 448, 10.0, false},        {9.99, 449, 9.99, false},
    };
    for (const Case& c : cases) {
        const std::wstring expected = (c.negative ? L"-" : L"") + FormatResourceString(c.id, c.shown);
        EXPECT_EQ(FormatEngineering(c.hertz), expected) << c.hertz;
    }
    EXPECT_EQ(FormatEngineering(2437000000.0), L"2.437 GHz");
    EXPECT_EQ(FormatEngineering(std::int64_t{2437000000}), L"2.437 GHz");
    EXPECT_EQ(FormatValueByKind(2, 2437000000.0), L"2.437 GHz");
}

TEST_F(ConsoleValueFormatTest, DurationsCountsAndWholeNumberUnits) {
    // std::function lets calls of different formatters and overloads share one table; the call
    // itself runs in the loop below.
    struct Case {
        std::function<std::wstring()> format;
        std::wstring expected;
    };
    // Microseconds are cut, not rounded (999.9 gives 999), and larger units are real numbers. A
    // forced scale of 6 turns 999 into 0.000999 s. The magnitude ignores the sign, so -2000000
    // becomes -2.0 s. Counts below 2, zero and negative ones included, take the singular form.
    const Case cases[] = {
        {[] { return FormatDuration(1500.0, -1); }, FormatResourceString(res::kIdsDurationMilliseconds, 1.5)},
        {[] { return FormatDuration(999.0, -1); }, FormatResourceString(res::kIdsDurationMicroseconds, 999LL)},
        {[] { return FormatDuration(999.9, -1); }, FormatResourceString(res::kIdsDurationMicroseconds, 999LL)},
        {[] { return FormatDuration(999.0, 6); }, FormatResourceString(res::kIdsDurationSeconds, 0.000999)},
        {[] { return FormatDuration(999.0, 3); }, FormatResourceString(res::kIdsDurationMilliseconds, 0.999)},
        {[] { return FormatDuration(std::int64_t{-2000000}, -1); },
         FormatResourceString(res::kIdsDurationSeconds, -2.0)},
        {[] { return FormatCount(std::int64_t{1}); }, FormatResourceString(res::kIdsCountOne, 1LL)},
        {[] { return FormatCount(std::int64_t{0}); }, FormatResourceString(res::kIdsCountOne, 0LL)},
        {[] { return FormatCount(std::int64_t{2}); }, FormatResourceString(res::kIdsCountMany, 2LL)},
        {[] { return FormatCount(-3.0); }, FormatResourceString(res::kIdsCountOne, -3LL)},
        {[] { return FormatValueType4(-7.9); }, FormatResourceString(res::kIdsValueType4, -7)},
        {[] { return FormatValueType5(3.99); }, FormatResourceString(res::kIdsValueType5, 3)},
        {[] { return FormatValueType6(50); }, FormatResourceString(res::kIdsValueType6, 50)},
        {[] { return FormatValueType7(10.5); }, FormatResourceString(res::kIdsValueType7, 10)},
        {[] { return FormatValueType11(-60.2); }, FormatResourceString(res::kIdsValueType11, -60)},
        {[] { return FormatValueByKind(8, 2.5); }, L"2.500"},
        {[] { return FormatValueByKind(8, std::int64_t{1} << 40); }, L"1099511627776"},
        {[] { return FormatValueByKind(3, 1500.0); }, FormatResourceString(res::kIdsDurationMilliseconds, 1.5)},
        {[] { return FormatValueByKind(9, 7.0); }, FormatResourceString(res::kIdsCountMany, 7LL)},
        {[] { return FormatValueByKind(4, -7.9); }, FormatResourceString(res::kIdsValueType4, -7)},
        {[] { return FormatFixed(1.23456, 2); }, L"1.23"},
        {[] { return FormatValueRes453(-4); }, L"-4 s"},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].format(), cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(FormatValueType4(-7.9), L"-7 dBm");
    // 1e300 does not fit 32 bits, and a plain cast of it would be undefined behaviour; the
    // expected text holds the largest int instead.
    EXPECT_EQ(FormatValueType4(1e300), FormatResourceString(res::kIdsValueType4, 2147483647));
}

TEST_F(ConsoleValueFormatTest, TraceCaptions) {
    EXPECT_EQ(GetTraceCaptionId(0), 166u);
    EXPECT_EQ(GetTraceCaptionId(3), 169u);
    // Rows outside the known ones, negative ones too, fall back to 294.
    EXPECT_EQ(GetTraceCaptionId(4), 294u);
    EXPECT_EQ(GetTraceCaptionId(-1), 294u);
}

TEST_F(ConsoleValueFormatTest, DatesAreShownInTheZoneGivenByItsOffset) {
    const std::wstring format = L"%Y-%m-%d %H:%M:%S %z";
    EXPECT_EQ(FormatDateTime(0, 3600, format), L"1970-01-01 01:00:00 +0100");
    EXPECT_EQ(FormatDateTime(0, -5 * 3600, format), L"1969-12-31 19:00:00 -0500");
    EXPECT_EQ(FormatDateTime(1700000000, 0, L"%Y-%m-%d %H:%M"), L"2023-11-14 22:13");
    // 19800 seconds are 5 h 30 min, so 22:13 UTC becomes 03:43 on the next day.
    EXPECT_EQ(FormatDateTime(1700000000, 19800, L"%H:%M %z"), L"03:43 +0530");
    EXPECT_EQ(FormatDateTime(0, 0, L""), L"");
    // The user's format in the local zone.
    const std::int32_t now = 1700000000;
    // The offset is asked for the same moment as the date, since daylight saving makes it depend
    // on the time.
    EXPECT_EQ(FormatDateTime(now), FormatDateTime(now, LocalZoneOffset(now), L"%Y-%m-%d %H:%M:%S"));
}

TEST_F(ConsoleValueFormatTest, NumbersKeepTheirPointUnderAnotherLocale) {
    // A null locale name only queries. The returned text may be overwritten by the next setlocale
    // call, hence the copy in saved.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            // C.UTF-8 also uses a decimal point, so finding only that one proves nothing and the
            // test ends as skipped.
            switched = std::string(name) != "C.UTF-8";
            break;
        }
    }
    EXPECT_EQ(FormatEngineering(2437000000.0), L"2.437 GHz");
    EXPECT_EQ(FormatFixed(2.5, 3), L"2.500");
    // The locale is restored before the skip, because GTEST_SKIP returns from the test at once.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
}

} // namespace
