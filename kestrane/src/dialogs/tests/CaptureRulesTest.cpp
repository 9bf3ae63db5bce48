// Stop rules, the remembered capture folder, durations and sizes.

#include "kestrane/src/dialogs/CaptureFolder.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/dialogs/CaptureStopRule.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/session/BDisplayTimeZone.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Walks each bad limit through the whole exchange: Check asks, the parameter stays as it was,
// Accept takes the offered limit, and a second Check is satisfied.
TEST(CaptureStopRuleTest, LimitsOutOfRangeAskAndOkTakesTheNamedLimit) {
    ConsoleEnvironment env;
    struct Case {
        int criteria, param;
        std::uint32_t question;
        int limit;
    };
    // The values lie outside the limits of 1 to 500 megabytes and 1 to 1000 minutes; -5 shows that
    // negative numbers are treated like 0.
    for (const Case& c : {Case{2, 600, res::kIdsLimitMegabytesHigh, 500}, Case{2, 0, res::kIdsLimitMegabytesLow, 1},
                          Case{1, 1001, res::kIdsLimitMinutesHigh, 1000}, Case{1, 0, res::kIdsLimitMinutesLow, 1},
                          Case{1, -5, res::kIdsLimitMinutesLow, 1}}) {
        CaptureStopRule rule(c.criteria, c.param);
        const auto question = rule.Check();
        // ASSERT rather than EXPECT, since the following lines dereference the question.
        ASSERT_TRUE(question) << c.criteria << " " << c.param;
        EXPECT_EQ(question->textId, c.question);
        EXPECT_FALSE(question->text.empty());
        EXPECT_EQ(rule.Param(), c.param) << "unchanged until answered";
        rule.Accept(*question);
        EXPECT_EQ(rule.Param(), c.limit);
        EXPECT_FALSE(rule.Check());
    }
    // Both ends of each range are accepted, and with rule 0 the limit is not looked at.
    for (const auto& [criteria, param] : {std::pair{2, 500}, {2, 1}, {1, 1000}, {1, 1}, {0, 99999}, {0, -3}}) {
        EXPECT_FALSE(CaptureStopRule(criteria, param).Check()) << criteria << " " << param;
    }
    // The question has to name the limit that OK would set.
    EXPECT_NE(CaptureStopRule(2, 600).Check()->text.find(L"500"), std::wstring::npos);
}

// Starts from 40 megabytes, a value different from the default 500, so that a reset can be told
// from an untouched limit.
TEST(CaptureStopRuleTest, NoRuleResetsTheLimitAndDisablesIt) {
    ConsoleEnvironment env;
    CaptureStopRule rule(2, 40);
    EXPECT_TRUE(rule.LimitEnabled());
    EXPECT_NE(rule.LimitLabel().find(L"500"), std::wstring::npos);
    rule.SelectCriteria(1);
    // Switching from megabytes to minutes carries the number over; the label alone changes its
    // maximum.
    EXPECT_EQ(rule.Param(), 40);
    EXPECT_NE(rule.LimitLabel().find(L"1000"), std::wstring::npos);
    rule.SelectCriteria(0);
    EXPECT_EQ(rule.Param(), 500);
    EXPECT_FALSE(rule.LimitEnabled());
}

// Goes through three states in order: nothing stored, a stored folder that does not exist yet, and
// a file chosen in another folder.
TEST(CaptureFolderTest, TheRememberedFolderIsUsedAndOnlyAnotherOneWritten) {
    ConsoleEnvironment env;
    const BConsoleRegEntry_CU user;
    // Nothing remembered: the captures folder.
    const CaptureFolder fallback;
    std::wstring captures = getAppFolder(8);
    while (captures.size() > 1 && captures.back() == L'/') captures.pop_back();
    EXPECT_EQ(fallback.Initial(), captures) << "without a trailing slash";

    // The folder is not created here, so its existence later proves that the constructor made it.
    const std::filesystem::path remembered = env.root() / "my captures";
    user.WriteString("CaptureStreamFolder", common::TextCodec::fromUtf8(remembered.string()));
    const CaptureFolder folder;
    EXPECT_EQ(folder.Initial(), common::TextCodec::fromUtf8(remembered.string()));
    EXPECT_TRUE(std::filesystem::is_directory(remembered)) << "made when missing";
    // The file lies in the initial folder, so nothing is written.
    EXPECT_FALSE(folder.Remember(common::TextCodec::fromUtf8((remembered / "a.jrf").string())));
    const std::wstring elsewhere = common::TextCodec::fromUtf8((env.root() / "elsewhere" / "b.jrf").string());
    // That folder is never created: Remember stores the path without looking at the disk.
    EXPECT_TRUE(folder.Remember(elsewhere));
    std::wstring stored;
    // 522 is (260 + 1) * 2, the size CaptureFolder itself passes.
    ASSERT_TRUE(user.ReadString("CaptureStreamFolder", stored, 522));
    EXPECT_EQ(stored, common::TextCodec::fromUtf8((env.root() / "elsewhere").string()));
}

// Tests the last second before each change of pattern and the first one after it.
TEST(CaptureFormatTest, DurationsChooseTheirPatternByMagnitude) {
    ConsoleEnvironment env;
    struct Case {
        int seconds;
        std::uint32_t pattern;
    };
    for (const Case& c : {Case{0, res::kIdsSpanSeconds}, Case{59, res::kIdsSpanSeconds}, Case{60, res::kIdsSpanMinutes},
                          Case{3599, res::kIdsSpanMinutes}, Case{3600, res::kIdsSpanHours},
                          Case{86399, res::kIdsSpanHours}, Case{86400, res::kIdsSpanDays}}) {
        // Comparing with the loaded pattern keeps the test independent of the wording in the
        // resources.
        EXPECT_EQ(FormatTimeSpan(c.seconds), FormatSpanPattern(LoadResString(c.pattern), c.seconds)) << c.seconds;
    }
    // The sum is 183,845 seconds: 51 whole hours leave 3 after the days are taken out, and "%%"
    // becomes a single sign.
    EXPECT_EQ(FormatSpanPattern(L"%D d %H:%M:%S %%", 2 * 86400 + 3 * 3600 + 4 * 60 + 5), L"2 d 03:04:05 %");
    // 3725 seconds are 62 whole minutes, but the field shows 02; the hour is lost because the
    // pattern has no %H.
    EXPECT_EQ(FormatSpanPattern(L"%M min %S s", 3725), L"02 min 05 s") << "fields within their unit";
}

// Checks both sides of each limit, where the comparison is strictly greater.
TEST(CaptureFormatTest, SizesChooseTheirUnitByMagnitude) {
    ConsoleEnvironment env;
    EXPECT_EQ(FormatByteSize(1024), FormatResourceString(res::kIdsSizeUnits, 1024.0));
    EXPECT_EQ(FormatByteSize(1025), FormatResourceString(res::kIdsSizeKilo, 1025.0 / 1024.0));
    // Exactly 1,048,576 is still shown in the middle unit, as 1,024; one more moves to the next.
    EXPECT_EQ(FormatByteSize(1048576), FormatResourceString(res::kIdsSizeKilo, 1024.0));
    EXPECT_EQ(FormatByteSize(1048577), FormatResourceString(res::kIdsSizeMega, 1048577.0 / 1048576.0));
    EXPECT_EQ(FormatByteSize(0), FormatResourceString(res::kIdsSizeUnits, 0.0));
}

// The offset here is 3600, equal to minus the bias of -3600, so the standard name is expected and
// not "CEST".
TEST(CaptureFormatTest, TimesShowInTheCapturesZoneUnderItsOwnName) {
    const BDisplayTimeZone capture = BDisplayTimeZone::FromCapture(-3600, 0, -3600, "CET", "CEST");
    // 2020-09-13 12:26:40 UTC is 13:26:40 an hour east.
    EXPECT_EQ(FormatDisplayTime(1'600'000'000, L"%H:%M:%S %Z", capture), L"13:26:40 CET");
    // An escaped percent sign has to survive the pass that replaces %Z.
    EXPECT_EQ(FormatDisplayTime(1'600'000'000, L"100%% %Z", capture), L"100% CET");
    // An empty format returns before any conversion.
    EXPECT_EQ(FormatDisplayTime(1'600'000'000, L"", capture), L"");
}

} // namespace
