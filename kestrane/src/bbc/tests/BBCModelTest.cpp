/*
 * Pins down the value types under the channel catalogue: ids read from text, frequency ranges in
 * hertz, lists of ids, and the bands and channels built from them. The types lean on one another,
 * since text that is no id becomes the null id and that null id then shows up in lists and in a
 * channel's link to its predecessor. Most rule checks run over tables of inputs placed on and just
 * beside a limit, with the failing input printed. The band tests keep a ConsoleEnvironment alive
 * for their whole body, and no analysis instance is set up, so bands answer from built-in rules.
 */
#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCChannelIDList.h"
#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/bbc/BBCRFRange.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Holds digits only, so it is its own canonical form and can be compared with GetText() directly,
// whatever is done to letter case.
constexpr const wchar_t* kId = L"12345678-1234-5678-9011-123456789017";

TEST(BBCChannelizationIDTest, TextFormsParseOrLeaveTheIdAsItWas) {
    // A row with parses false has no canonical text; the loop then expects the starting id instead
    // and never reads the null pointer.
    struct Case {
        const wchar_t* text;
        bool parses;
        const wchar_t* canonical;
    };
    const Case cases[] = {
        {kId, true, kId},
        {L"12345678-1234-5678-9011-123456789ABC", true, L"12345678-1234-5678-9011-123456789abc"},
        {L"ABCDEF01-ABCD-EF01-ABCD-EF0123456789", true, L"abcdef01-abcd-ef01-abcd-ef0123456789"},
        {L"12345678-1234-5678-9011-123456789017 and more", true, kId}, // the rest is not looked at
        {L"12345678-1234-5678-9011123456789017", false, nullptr},      // fourth dash left out
        {L"1234567-1234-5678-9011-123456789017", false, nullptr},      // first group of 7 digits
        {L"12345678-123-45678-9011-123456789017", false, nullptr},     // second group of 3
        {L"12345678-1234-5678-9011-12345678901", false, nullptr},      // last group short
        {L"1234567g-1234-5678-9011-123456789017", false, nullptr},     // not a hex digit
        {L" 12345678-1234-5678-9011-123456789017", false, nullptr},    // white space is not removed
        {L"", false, nullptr},
    };
    for (const Case& c : cases) {
        // The id starts as a non-null value so that a failed Parse which cleared it, or wrote only
        // some of its groups, would show up in the text comparison.
        BBCChannelizationID id(L"00000000-0000-0000-0000-000000000001");
        EXPECT_EQ(id.Parse(std::wstring(c.text)), c.parses) << c.text;
        EXPECT_EQ(id.GetText(), c.parses ? c.canonical : L"00000000-0000-0000-0000-000000000001") << c.text;
    }
    BBCChannelizationID id;
    // The cast picks the pointer overload, while the loop above goes through the std::wstring one;
    // a null pointer counts as text that does not parse.
    EXPECT_FALSE(id.Parse(static_cast<const wchar_t*>(nullptr)));
}

TEST(BBCChannelizationIDTest, CaseDoesNotMatterAndTheNullIdIsAllZeros) {
    const BBCChannelizationID lower(kId);
    BBCChannelizationID mixed(L"ABCDEF01-ABCD-EF01-ABCD-EF0123456789");
    EXPECT_EQ(mixed, BBCChannelizationID(L"abcdef01-abcd-ef01-abcd-ef0123456789"));
    EXPECT_EQ(mixed.GetText(), L"abcdef01-abcd-ef01-abcd-ef0123456789");
    EXPECT_NE(lower, mixed);

    const BBCChannelizationID none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.GetText(), L"00000000-0000-0000-0000-000000000000");
    // Construction differs from Parse here: there is no earlier value to keep, so bad text and a
    // null pointer both end as the null id.
    EXPECT_TRUE(BBCChannelizationID(L"not an id").IsNull());
    EXPECT_TRUE(BBCChannelizationID(static_cast<const wchar_t*>(nullptr)).IsNull());
    // GetText() was already called on this object, so the check also shows that assignment leaves
    // no text of the old id behind.
    mixed = lower;
    EXPECT_EQ(mixed.GetText(), kId);
}

TEST(BBCRFRangeTest, IsWithinWidensTheOtherRangeByATenthOfItsSpan) {
    struct Case {
        std::int64_t start, end, otherStart, otherEnd;
        bool within;
    };
    // The width added at each side comes from the other range, not from the one tested. In the
    // second row the other span is 48,000,000, a tenth is 4,800,000, and the widened top of
    // 2,454,800,000 lies below 2,483,500,000. The edges are inclusive, which is also why the row
    // of zeros holds.
    const Case cases[] = {
        {2'400'000'000, 2'483'500'000, 2'402'000'000, 2'480'000'000, true},  // a tenth is 7,800,000
        {2'400'000'000, 2'483'500'000, 2'402'000'000, 2'450'000'000, false},
        {2'394'200'000, 2'487'800'000, 2'402'000'000, 2'480'000'000, true},  // exactly at both widened edges
        {2'394'199'999, 2'480'000'000, 2'402'000'000, 2'480'000'000, false}, // one hertz below
        {2'402'000'000, 2'487'800'001, 2'402'000'000, 2'480'000'000, false}, // one hertz above
        {5'180'000'000, 5'200'000'000, 5'150'000'000, 5'350'000'000, true},
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        BBCRFRange range, other;
        range.SetStartEnd(c.start, c.end);
        other.SetStartEnd(c.otherStart, c.otherEnd);
        EXPECT_EQ(range.IsWithin(other), c.within) << c.start << "-" << c.end << " in " << c.otherStart << "-" << c.otherEnd;
    }
}

TEST(BBCRFRangeTest, ContainsBothEndsAndMeasuresFromTheTruncatedCentre) {
    BBCRFRange range;
    // An odd sum is chosen on purpose: (100 + 201) / 2 is 150.5 and is cut to 150, so 140 and 160
    // are equally far away. Rounding up would give 11 and 9.
    range.SetStartEnd(100, 201);
    EXPECT_EQ(range.GetSpanHz(), 101);
    EXPECT_EQ(range.GetCenterHz(), 150);
    EXPECT_TRUE(range.Contains(100));
    EXPECT_TRUE(range.Contains(201));
    EXPECT_FALSE(range.Contains(99));
    EXPECT_FALSE(range.Contains(202));
    EXPECT_EQ(range.DistanceFromCenter(140), 10);
    EXPECT_EQ(range.DistanceFromCenter(160), 10);
}

TEST(BBCChannelIDListTest, UniqueAddsRemovalsAndTextsThatAreNoIds) {
    BBCChannelIDList list;
    EXPECT_TRUE(list.AddUnique(kId));
    EXPECT_FALSE(list.AddUnique(std::wstring(L"12345678-1234-5678-9011-123456789017")));
    // Text that is no id is not rejected but stored as the null id. The next such text becomes the
    // same null id and is refused as a duplicate, so a list holds at most one of them through
    // AddUnique.
    EXPECT_TRUE(list.AddUnique(L"no id"));
    EXPECT_FALSE(list.AddUnique(L"still no id"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.back().IsNull());
    EXPECT_TRUE(list.ContainsText(L"00000000-0000-0000-0000-000000000000"));

    BBCChannelIDList other;
    other.push_back(BBCChannelizationID(kId));
    other.push_back(BBCChannelizationID(L"12345678-1234-5678-9011-123456789018"));
    // AddAll reports whether anything was new. The first id is already there and the second is
    // not, so the size goes from 2 to 3 and the answer is true; repeating it adds nothing and
    // gives false.
    EXPECT_TRUE(list.AddAll(other));
    EXPECT_FALSE(list.AddAll(other));
    EXPECT_EQ(list.size(), 3u);

    // push_back does not look for duplicates, so the id is now held twice among 4 entries. One
    // Remove takes out both, leaving the null id and the one ending in 018.
    list.push_back(BBCChannelizationID(kId));
    EXPECT_TRUE(list.Remove(std::wstring(kId)));
    EXPECT_FALSE(list.Contains(BBCChannelizationID(kId)));
    EXPECT_FALSE(list.Remove(BBCChannelizationID(kId)));
    EXPECT_EQ(list.size(), 2u);
}

TEST(BBCBandTest, WithoutAnAnalysisInstanceTheBandAnswersItsDefaults) {
    ConsoleEnvironment env;
    struct Case {
        std::int64_t start, end, resBW, maxResolution;
    };
    // The choice goes by the centre of the range: up to and including 2 GHz gives the fine values,
    // above it the coarse ones. The 0/0 range is the exception, as its centre is low and it still
    // gets the coarse values.
    const Case cases[] = {
        {902'000'000, 928'000'000, 46'875, 6'000'000},
        {1'990'000'000, 2'010'000'000, 46'875, 6'000'000}, // centre exactly 2 GHz
        {2'400'000'000, 2'500'000'000, 156'250, 20'000'000},
        {5'150'000'000, 5'350'000'000, 156'250, 20'000'000},
        {0, 0, 156'250, 20'000'000}, // a range still 0/0
    };
    for (const Case& c : cases) {
        const BBCBand band(L"12345678-1234-5678-9012-123456789014", L"b", c.start, c.end);
        EXPECT_EQ(band.GetResBWHz(), c.resBW) << c.start;
        EXPECT_EQ(band.GetMaxResolutionHz(), c.maxResolution) << c.start;
        EXPECT_EQ(band.GetUpdateIntervalMs(), 1000);
        EXPECT_EQ(band.GetMinLevelDbm(), -130);
        EXPECT_EQ(band.GetMaxLevelDbm(), 6);
        // The start value of 77 shows that a failed lookup leaves the caller's variable alone.
        std::int32_t runtimeId = 77;
        EXPECT_FALSE(band.GetRuntimeId(runtimeId));
        EXPECT_EQ(runtimeId, 77);
    }
}

TEST(BBCBandTest, TheJapanRfidBandAlwaysAnswersItsFixedCentreAndSpan) {
    ConsoleEnvironment env;
    // The edges given here would yield a centre of 900,500,000 and a span of 1,000,000, so the
    // expected figures can only come from the rule tied to this id.
    BBCBand japan(BBCBand::kJapanRfidBandId, L"Japan", 900'000'000, 901'000'000);
    std::int64_t centre = 0, span = 0;
    japan.GetCenterAndSpan(centre, span);
    EXPECT_EQ(centre, 953'500'000);
    EXPECT_EQ(span, 3'200'000);
    const BBCBand other(L"12345678-1234-5678-9012-123456789020", L"US", 902'000'000, 928'000'000);
    other.GetCenterAndSpan(centre, span);
    EXPECT_EQ(centre, 915'000'000);
    EXPECT_EQ(span, 26'000'000);
}

TEST(BBCBandTest, TheRangeNameRoundsEachEdgeToTheNearestMegahertzHalvesUp) {
    ConsoleEnvironment env;
    ASSERT_TRUE(env.moduleLoaded());
    BBCBand band(L"12345678-1234-5678-9012-123456789014", L"2.4 GHz", 2'400'000'000, 2'500'000'000);
    // Edges are rounded to whole megahertz before being shown in GHz: 2,400,499,999 goes down to
    // 2400 and 2,483,500,000 goes up to 2484. The second pair moves the low edge by a single
    // hertz, which is enough to reach 2401.
    band.GetRFRange().SetStartEnd(2'400'499'999, 2'483'500'000);
    band.UpdateNameFromRange();
    EXPECT_EQ(band.GetName(), L"2.400 - 2.484 GHz");
    band.GetRFRange().SetStartEnd(2'400'500'000, 2'499'499'999);
    band.UpdateNameFromRange();
    EXPECT_EQ(band.GetName(), L"2.401 - 2.499 GHz");
    EXPECT_EQ(band.GetDefinitionRange().GetStartHz(), 2'400'000'000) << "the definition range never changes";
}

TEST(BBCChannelTest, ThePreviousIdComesFromItsTextAndANullOneIsFollowedByNothing) {
    const BBCChannel first(L"12345678-1234-5678-9013-000000000001", L"Channel 1", L"1", 10, 20, L"");
    const BBCChannel second(L"12345678-1234-5678-9013-000000000002", L"Channel 2", L"2", 20, 30,
                            L"12345678-1234-5678-9013-000000000001");
    // Unreadable text gives a null previous id. FollowsChannel must not treat two null ids as a
    // match, or each channel without a predecessor would seem to follow any unset id.
    const BBCChannel odd(L"12345678-1234-5678-9013-000000000003", L"Channel 3", L"3", 30, 40, L"garbage");
    EXPECT_TRUE(second.FollowsChannel(first.GetID()));
    EXPECT_FALSE(first.FollowsChannel(BBCChannelizationID()));
    EXPECT_FALSE(odd.FollowsChannel(BBCChannelizationID()));
    EXPECT_TRUE(odd.GetPreviousChannelID().IsNull());
    EXPECT_EQ(second.GetLeastName(), L"2");
}

} // namespace
