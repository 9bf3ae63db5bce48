/*
 * Checks how BandChannelRules fits plot settings to the bands, channels, channel groups and level
 * limits on offer. The calls under test can both return a panel item and change the settings, so
 * the tests look at the two together. Within a test the steps build on the settings the earlier
 * ones left, so their order matters. The fixture is made anew for each test, so changes to its
 * fake bands do not reach the next one.
 */
#include "kestrane/src/plots/BandChannelRules.h"
#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/CPlotSettingsRTFFT.h"
#include "kestrane/src/plots/tests/FakeGraphBands.h"

#include <gtest/gtest.h>

namespace plots {
namespace {

using B = BandChannelRules;

constexpr std::int64_t kMHz = 1000000;

// The 2.4 GHz band with Wi-Fi channels 1 to 13, a monitored 5 GHz band with narrower level limits
// and a band that is no longer monitored.
class BandChannelRulesTest : public ::testing::Test {
protected:
    BandChannelRulesTest() {
        bands.AddWifiChannels();
        GraphBand five;
        five.id = L"5g", five.name = L"5 GHz";
        five.startHz = 5470 * kMHz, five.endHz = 5725 * kMHz;
        five.resBwHz = 312500, five.updateIntervalMs = 500, five.runtimeId = 3, five.monitored = true;
        five.minLevelDbm = -100, five.maxLevelDbm = -10;
        bands.bands[five.id] = five;
        // A copy of the 5 GHz band with the same range and limits, so apart from id and name only
        // the monitored flag can make the rules treat it differently.
        GraphBand idle = five;
        idle.id = L"idle", idle.name = L"Gone", idle.monitored = false;
        bands.bands[idle.id] = idle;
    }

    const GraphBand twoFour = FakeGraphBands::TwoPointFour();
    FakeGraphBands bands;
    PanelTarget target;
};

TEST_F(BandChannelRulesTest, TheBandRefreshKeepsTheRangeInsideAMonitoredBandAndFallsBackFromOneThatIsNot)
{
    CPlotSettingsRTFFT s(GraphSettingsContext{&bands, {}});
    // Covers 2430 to 2450 MHz, well inside the 2.4 GHz band, so the refresh has no reason to move
    // it.
    s.SetCenterAndSpan(2440 * kMHz, 20 * kMHz);
    BandItem item = B::Refresh(s, bands, target);
    EXPECT_FALSE(item.adjusted);
    EXPECT_FALSE(item.channelMode);
    EXPECT_EQ(item.names, (std::vector<std::wstring>{L"5 GHz", L"2.4 GHz"}));
    EXPECT_EQ(item.value, L"2.4 GHz");
    EXPECT_EQ(s.GetCenterFreq(), 2440 * kMHz) << "inside the band: kept";
    EXPECT_EQ(s.GetFreqSpan(), 20 * kMHz);
    EXPECT_EQ(target.startHz, twoFour.startHz);
    EXPECT_EQ(target.endHz, twoFour.endHz);

    // Covers 2470 to 2490 MHz. The range is not shifted or trimmed to fit: the whole band replaces
    // it.
    s.SetCenterAndSpan(2480 * kMHz, 20 * kMHz); // past the band's end
    B::Refresh(s, bands, target);
    EXPECT_EQ(s.GetStartFreq(), twoFour.startHz);
    EXPECT_EQ(s.GetStopFreq(), twoFour.endHz);

    // A band that is no longer monitored: the first monitored band, its RBW and interval, all of it.
    s.SetBandId(L"idle");
    // This range lies inside the idle band, so it is the missing monitoring that moves the
    // settings and not the range. The RBW of 1 is there to show that the band's own value replaces
    // it.
    s.SetCenterAndSpan(5500 * kMHz, 20 * kMHz);
    s.SetRBW(1);
    item = B::Refresh(s, bands, target);
    EXPECT_TRUE(item.adjusted);
    EXPECT_EQ(s.GetBandId(), twoFour.id);
    EXPECT_EQ(s.GetRBW(), twoFour.resBwHz);
    EXPECT_EQ(s.GetBandUpdateInterval(), twoFour.updateIntervalMs);
    EXPECT_EQ(s.GetCenterFreq(), twoFour.centreHz());
    EXPECT_EQ(item.value, L"2.4 GHz");

    // Without any monitored band (no session) there is nothing to fall back to.
    FakeGraphBands none;
    // With no band to choose, the refresh has to leave the id, centre and span as they were, so
    // the settings survive until bands are there again.
    none.bands.clear();
    s.SetBandId(L"idle");
    s.SetCenterAndSpan(5500 * kMHz, 20 * kMHz);
    EXPECT_FALSE(B::Refresh(s, none, target).adjusted);
    EXPECT_EQ(s.GetBandId(), L"idle");
    EXPECT_EQ(s.GetCenterFreq(), 5500 * kMHz);
    EXPECT_EQ(s.GetFreqSpan(), 20 * kMHz);
}

TEST_F(BandChannelRulesTest, AnUncoupledRbwAndAPowerVersusTimeCentreStayAsTheyAre)
{
    CPlotSettingsPvF pvf(GraphSettingsContext{&bands, {}});
    // With auto couple off the RBW belongs to the user, and a band refresh must not put the band's
    // value in its place.
    pvf.SetAutoCouple(false);
    pvf.SetRBW(50000);
    B::Refresh(pvf, bands, target);
    EXPECT_EQ(pvf.GetRBW(), 50000);

    // A power-vs-time graph's range is its centre: a span past the band moves nothing.
    CPlotSettingsPvT pvt(GraphSettingsContext{&bands, {}});
    pvt.SetBandId(L"5g");
    // The span reaches from 5458 to 5542 MHz, past the band's start at 5470. A plot over frequency
    // would be reset by that; here only the centre counts, and it is inside.
    pvt.SetCenterAndSpan(5500 * kMHz, 84 * kMHz);
    B::Refresh(pvt, bands, target);
    EXPECT_EQ(pvt.GetCenterFreq(), 5500 * kMHz);
    pvt.SetCenterAndSpan(2437 * kMHz, 84 * kMHz); // outside the band: the band's centre
    B::Refresh(pvt, bands, target);
    // The integer division gives 5597, so half a megahertz is added to reach the true centre of
    // 5597.5 MHz.
    EXPECT_EQ(pvt.GetCenterFreq(), (5470 + 5725) / 2 * kMHz + kMHz / 2);
}

TEST_F(BandChannelRulesTest, ChannelModeBindsTheNearestMonitoredChannelAndKeepsItsBand)
{
    CPlotSettingsRTFFT s(GraphSettingsContext{&bands, {}});
    s.SetFreqMode(2);
    // Deliberately the wrong band for the frequency below, to show that in channel mode the
    // channel decides the band.
    s.SetBandId(L"5g");
    // 2438 MHz is 1 MHz from the centre of channel 6 and 4 MHz from that of channel 7, so channel
    // 6 is bound and the centre moves to 2437 MHz.
    s.SetCenterAndSpan(2438 * kMHz, 40 * kMHz);
    const BandItem item = B::Refresh(s, bands, target);
    EXPECT_TRUE(item.channelMode);
    EXPECT_FALSE(item.adjusted);
    EXPECT_EQ(item.value, L"Channel 6");
    EXPECT_FALSE(target.isBand);
    EXPECT_EQ(s.GetCenterFreq(), 2437 * kMHz) << "the channel's centre and width";
    EXPECT_EQ(s.GetFreqSpan(), 22 * kMHz);
    EXPECT_EQ(s.GetBandId(), twoFour.id) << "the band holding the channel";
    EXPECT_EQ(s.GetRBW(), twoFour.resBwHz);
    // Each monitored band followed by its channels.
    ASSERT_EQ(item.names.size(), 15u);
    EXPECT_EQ(item.names[0], L"5 GHz");
    EXPECT_EQ(item.names[1], L"2.4 GHz");
    EXPECT_EQ(item.names[2], L"Channel 1");
    EXPECT_EQ(item.names[14], L"Channel 13");

    // The widest span around a channel's centre stays in the band; a wider one is held to it.
    struct Case { const wchar_t* channel; std::int64_t maxSpan; };
    // The limit is twice the distance from the channel's centre to the nearer band edge. The
    // figures fit a band from 2400 to 2483.5 MHz: channel 1 at 2412 has 12 MHz below it, channel 6
    // at 2437 has 37 below, and channel 13 at 2472 has 11.5 above.
    for (const Case c : {Case{L"Channel 1", 24 * kMHz}, Case{L"Channel 6", 74 * kMHz}, Case{L"Channel 13", 23 * kMHz}}) {
        B::Chosen(s, bands, c.channel, target);
        EXPECT_EQ(s.GetCenterFreq(), target.centreHz()) << c.channel;
        EXPECT_EQ(s.GetBandId(), twoFour.id);
        EXPECT_EQ(B::ChannelMaxSpan(s, bands, target), c.maxSpan) << c.channel;
    }
    // An edit above the limit is cut to it, and one below passes unchanged.
    EXPECT_EQ(B::ChannelSpanEdited(30 * kMHz, 24 * kMHz), 24 * kMHz);
    EXPECT_EQ(B::ChannelSpanEdited(10 * kMHz, 24 * kMHz), 10 * kMHz);

    // A band chosen by name in the other modes: the whole band, its RBW.
    s.SetFreqMode(0);
    B::Chosen(s, bands, L"5 GHz", target);
    EXPECT_TRUE(target.isBand);
    EXPECT_EQ(s.GetBandId(), L"5g");
    EXPECT_EQ(s.GetStartFreq(), 5470 * kMHz);
    EXPECT_EQ(s.GetRBW(), 312500);
    EXPECT_EQ(s.GetBandUpdateInterval(), 500);
}

TEST_F(BandChannelRulesTest, ChannelGroupsAreThoseInTheBandAndAWideSpanOrNoneLeavesTheIdentifierOff)
{
    // The first two lie within the 2.4 GHz band. UNII-2e belongs to the other band, and the last
    // one starts at 2300 MHz, below the band, so overlapping is not enough to be listed.
    bands.groups = {{L"g24", L"2.4 GHz", 2401 * kMHz, 2483 * kMHz},
                    {L"g24b", L"Non-overlapping", 2401 * kMHz, 2473 * kMHz},
                    {L"unii", L"UNII-2e", 5470 * kMHz, 5725 * kMHz},
                    {L"wide", L"Wider than the band", 2300 * kMHz, 2483 * kMHz}};
    CPlotSettingsRTFFT s(GraphSettingsContext{&bands, {}});
    s.SetCenterAndSpan(twoFour.centreHz(), twoFour.spanHz());
    s.SetChannelIdentifier(L"g24b");
    ChannelGroupItem item = B::ChannelGroups(s, bands);
    EXPECT_EQ(item.names, (std::vector<std::wstring>{L"2.4 GHz", L"Non-overlapping"}));
    EXPECT_EQ(item.value, L"Non-overlapping");
    EXPECT_TRUE(item.enabled);

    // The id exists, but its group is not in this band, so the refresh stores the first group that
    // is.
    s.SetChannelIdentifier(L"unii"); // another band's group: the first of this band's
    item = B::ChannelGroups(s, bands);
    EXPECT_EQ(item.value, L"2.4 GHz");
    EXPECT_EQ(s.GetChannelIdentifier(), L"g24");

    // Choosing looks the name up among all groups and not just those in the band, so this one is
    // stored although the list above leaves it out.
    EXPECT_EQ(B::ChannelGroupChosen(s, bands, L"UNII-2e"), 32894);
    EXPECT_EQ(s.GetChannelIdentifier(), L"unii");
    B::ChannelGroupChosen(s, bands, L"No such group");
    EXPECT_EQ(s.GetChannelIdentifier(), L"unii") << "unchanged";

    // One hertz over the limit, to pin down the exact boundary.
    s.SetFreqSpan(B::kMaxChannelIdSpanHz + 1);
    EXPECT_FALSE(B::ChannelGroups(s, bands).enabled) << "too wide a span";

    // A band whose range holds no group.
    s.SetBandId(L"idle");
    // Removes the wide group and then UNII-2e, which would have fitted the idle band's range
    // exactly. The two 2.4 GHz groups that remain are outside it.
    bands.groups.pop_back();
    bands.groups.erase(bands.groups.begin() + 2);
    s.SetFreqSpan(20 * kMHz);
    item = B::ChannelGroups(s, bands);
    EXPECT_TRUE(item.names.empty());
    EXPECT_FALSE(item.enabled);
    // With no group to offer, the stored identifier is cleared and does not keep pointing at a
    // group of another band.
    EXPECT_EQ(s.GetChannelIdentifier(), L"");
}

TEST_F(BandChannelRulesTest, TheReferenceLevelKeepsToTheBandsLevelLimits)
{
    CPlotSettingsPvF s(GraphSettingsContext{&bands, {}});
    s.SetBandId(L"5g");
    struct Case { std::int64_t stored, shown; };
    // One level inside the limits, one above and one below: 0 is lowered to -10 and -120 is raised
    // to -100.
    for (const Case c : {Case{-20, -20}, Case{0, -10}, Case{-120, -100}}) {
        s.SetRefLevel(c.stored);
        const SpinValue v = B::RefLevel(s, &bands);
        EXPECT_EQ(v.min, -100);
        EXPECT_EQ(v.max, -10);
        EXPECT_EQ(v.value, c.shown) << c.stored;
        EXPECT_EQ(s.GetRefLevel(), c.shown) << "pulled in and stored";
    }
    s.SetBandId(L"unknown"); // the empty band: the first monitored band's limits
    // Zero fits the limits -130 to 6 and stays; under the 5 GHz limits it would have become -10,
    // so the value also shows which band was used.
    s.SetRefLevel(0);
    const SpinValue v = B::RefLevel(s, &bands);
    EXPECT_EQ(v.min, -130);
    EXPECT_EQ(v.max, 6);
    EXPECT_EQ(s.GetRefLevel(), 0);
}

} // namespace
} // namespace plots
