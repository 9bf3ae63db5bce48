/*
 * Checks the arithmetic behind the plots without opening a window or a stream. Tables of inputs
 * and expected results run through static helpers for grid rounding, automatic scales, channel
 * power, overlay brackets and trigger requests. The peak search is different in that it keeps
 * state: Build has to run before the peak lists or FindPeak are read, and a later Build replaces
 * the earlier peaks. The overlay test also needs the console environment and a fake band table,
 * because it formats level texts and takes its Wi-Fi channels from that table.
 */
#include "kestrane/src/plots/ChannelOverlay.h"
#include "kestrane/src/plots/ChannelPower.h"
#include "kestrane/src/plots/FrequencyGrid.h"
#include "kestrane/src/plots/PeakSearch.h"
#include "kestrane/src/plots/PlotScale.h"
#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/PvtPlotRequest.h"
#include "kestrane/src/plots/tests/FakeGraphBands.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plots {
namespace {

TEST(FrequencyGridTest, RoundsToTheNearestMultipleWithHalfwayGoingDown) {
    struct Case {
        std::int64_t v, r, expected;
    };
    // An exact half goes to the lower multiple, so 1050 on a grid of 100 gives 1000 while 1051
    // gives 1100. Negative values round by distance as well: -1051 becomes -1100 and -1049 becomes
    // -1000.
    const Case cases[] = {{1000, 100, 1000}, {1049, 100, 1000}, {1050, 100, 1000}, {1051, 100, 1100},
                          {1099, 100, 1100}, {0, 7, 0},         {-1051, 100, -1100}, {-1049, 100, -1000}};
    for (const Case& c : cases)
        EXPECT_EQ(FrequencyGrid::RoundToMultiple(c.v, c.r), c.expected) << c.v << " on " << c.r;
}

TEST(FrequencyGridTest, NormalizeKeepsTheRangeOnTheGridAtLeastThreeRbwsAndInsideTheBand) {
    const std::int64_t r = 1000;
    const FrequencyRange band{100000, 200000};
    struct Case {
        const char* what;
        std::int64_t start, stop, centre;
        std::optional<FrequencyRange> band;
        FrequencyRange expected;
    };
    // A range narrower than three RBWs grows one RBW at a time, on alternating sides, until it is
    // three wide. From 150000 with the centre on it the steps are 149000 down, 151000 up, 148000
    // down. Growth starts upwards when the centre lies above the range's middle, as with 150600.
    // Moving back into the band comes last and keeps the width: 98000 .. 101000 is shifted by 2000
    // to 100000 .. 103000.
    const Case cases[] = {
        {"fine as it is", 120000, 150000, 135000, band, {120000, 150000}},
        {"rounded onto the grid", 120400, 150600, 135500, band, {120000, 151000}},
        {"span 0 on a grid point grows down, up, down", 150000, 150000, 150000, band, {148000, 151000}},
        {"span 0 below the centre grows up first", 150000, 150000, 150600, band, {149000, 152000}},
        {"span 2r starting at the centre - r grows down", 149000, 151000, 150000, band, {148000, 151000}},
        {"span r grows up, then down", 150000, 151000, 150500, band, {149000, 152000}},
        {"grown below the band shifts up", 100000, 100000, 100000, band, {100000, 103000}},
        {"grown beyond the band shifts down", 200000, 200000, 200000, band, {197000, 200000}},
        {"no band: no shift", 100000, 100000, 100000, std::nullopt, {98000, 101000}},
    };
    for (const Case& c : cases) {
        const FrequencyRange got = FrequencyGrid::Normalize(c.start, c.stop, c.centre, r, c.band);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.start << " .. " << got.stop;
    }
}

TEST(PlotScaleTest, AutoScaleOfLevelsFollowsTheSweepsWithinTheLimits) {
    struct Case {
        const char* what;
        std::vector<SweepExtent> sweeps;
        LevelScale expected;
    };
    // The expected pair is the reference level at the top and the dB per division. Over ten
    // divisions {-30, 7} reaches down to -100 and so holds the lower trace's -97. When 10 dB per
    // division is not enough, the low end wins: {-60, 10} ends exactly at -160 and the 20 dBm top
    // is out of view.
    const Case cases[] = {
        {"flat at -50 dBm", {{-50, -50}}, {-40, 1}},
        {"no sweeps yet", {}, {5, 10}},
        {"two traces", {{-97, -60}, {-90, -42}}, {-30, 7}},
        {"very wide: scale at most 10", {{-160, 20}}, {-60, 10}},
        {"very low: reference at least -130", {{-200, -199.5}}, {-130, 1}},
        {"high: reference at most +6", {{-10, 30}}, {6, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotScale::AutoScaleLevels(c.sweeps), c.expected) << c.what;
}

TEST(PlotScaleTest, AutoScaleOfPercentUsesWholeTens) {
    // A flat trace still needs a range of ten. It opens upwards, 30 giving 30 .. 40, except at
    // 100, where it opens downwards because percent ends there.
    EXPECT_EQ(PlotScale::AutoScalePercent({{100, 100}}), (PercentRange{90, 100}));
    EXPECT_EQ(PlotScale::AutoScalePercent({}), (PercentRange{0, 100}));
    // The sweeps are merged before rounding: 3 is the lowest and 47 the highest value, which widen
    // to 0 and 50.
    EXPECT_EQ(PlotScale::AutoScalePercent({{12, 47}, {3, 20}}), (PercentRange{0, 50}));
    EXPECT_EQ(PlotScale::AutoScalePercent({{30, 30}}), (PercentRange{30, 40}));
    EXPECT_EQ(PlotScale::AutoScalePercent({{0, 0}}), (PercentRange{0, 10}));
}

TEST(PlotScaleTest, ExtentSkipsValuesThatAreNotFinite) {
    // The lowest finite value stands behind the NAN, so a scan that stopped there, or let NAN into
    // its comparisons, would miss -90.
    const float v[] = {-INFINITY, -80.f, -20.5f, NAN, -90.f};
    const auto e = PlotScale::ExtentOf(v, 5);
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->lo, -90);
    EXPECT_DOUBLE_EQ(e->hi, -20.5);
    const float none[] = {-INFINITY};
    EXPECT_FALSE(PlotScale::ExtentOf(none, 1));
}

// A scripted trace: x = 1000 + 10 k.
class PeakSearchTest : public ::testing::Test {
protected:
    // The levels are moved into the fixture first and the count is read from there, since the
    // parameter no longer holds them after the move. The callback reads the same member, which
    // lives as long as the search does.
    void build(std::vector<double> v, double threshold) {
        values = std::move(v);
        peaks.Build(static_cast<int>(values.size()), [this](int i) { return values[static_cast<std::size_t>(i)]; },
                    [](int i) { return 1000.0 + 10 * i; }, threshold);
    }
    std::vector<double> values;
    PeakSearch peaks;
};

TEST_F(PeakSearchTest, PeaksRiseAndFallByTheThreshold) {
    //     index:  0    1    2    3    4    5    6    7    8    9   10
    build({-90, -80, -60, -75, -74, -50, -52, -80, -70, -40, -41}, 6);
    std::vector<int> at;
    for (const Peak& p : peaks.ByPosition())
        at.push_back(p.index);
    EXPECT_EQ(at, (std::vector<int>{2, 5, 9})) << "-74 after -75 is no peak; the last maximum counts while rising";
    std::vector<int> byLevel;
    for (const Peak& p : peaks.ByLevel())
        byLevel.push_back(p.index);
    // This order runs from the weakest peak to the strongest. It equals the order by position here
    // because the three levels, -60, -50 and -40, happen to climb from left to right.
    EXPECT_EQ(byLevel, (std::vector<int>{2, 5, 9}));
    EXPECT_DOUBLE_EQ(peaks.ByPosition()[1].x, 1050);
    EXPECT_DOUBLE_EQ(peaks.ByPosition()[1].level, -50);
}

TEST_F(PeakSearchTest, AFlatOrGentleTraceHasOnePeakAtItsFirstMaximum) {
    // The levels never rise or fall by 6 in the run up to the top, so no ordinary peak is found
    // and the highest point stands in. The value -57 occurs at 2, 3 and 6, and the first of them
    // is taken.
    build({-60, -58, -57, -57, -59, -61, -57}, 6);
    ASSERT_EQ(peaks.ByPosition().size(), 1u);
    EXPECT_EQ(peaks.ByPosition()[0].index, 2);
    build({-70}, 6);
    ASSERT_EQ(peaks.ByPosition().size(), 1u);
    build({}, 6);
    EXPECT_TRUE(peaks.ByPosition().empty());
    EXPECT_DOUBLE_EQ(peaks.FindPeak(-70, 1234, false, false, false), 1234) << "no peak: x unchanged";
}

TEST_F(PeakSearchTest, FindPeakMovesAlongEitherOrder) {
    // Peaks at x 1020 (-60), 1050 (-50), 1090 (-40); a dip at 1080 (-70).
    build({-90, -80, -60, -75, -74, -50, -52, -80, -70, -40, -41}, 6);
    // The flag lower means left in position order and weaker in level order; jump goes straight to
    // that end of the order. From level -55 the neighbours in level order are -50 at 1050 and -60
    // at 1020. Past the last peak in a direction the search stays on the end peak.
    struct Case {
        const char* what;
        double level, x;
        bool lower, jump, byLevel;
        double expected;
    };
    const Case cases[] = {
        {"right from between peaks", -75, 1030, false, false, false, 1050},
        {"left from between peaks", -75, 1030, true, false, false, 1020},
        {"right from a peak", -50, 1050, false, false, false, 1090},
        {"left from a peak", -50, 1050, true, false, false, 1020},
        {"right from the last peak stays", -40, 1090, false, false, false, 1090},
        {"left from the first peak stays", -60, 1020, true, false, false, 1020},
        {"left of every peak going left: the first", -90, 1000, true, false, false, 1020},
        {"highest", -75, 1030, false, true, true, 1090},
        {"lowest", -75, 1030, true, true, true, 1020},
        {"next higher level from -55", -55, 1060, false, false, true, 1050},
        {"next lower level from -55", -55, 1060, true, false, true, 1020},
        {"next higher from a peak", -50, 1050, false, false, true, 1090},
        {"next lower from a peak", -50, 1050, true, false, true, 1020},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(peaks.FindPeak(c.level, c.x, c.lower, c.jump, c.byLevel), c.expected) << c.what;
}

TEST(PeakSearchNearestTest, NearestPointPrefersTheLowerNeighbourOnATie) {
    auto x = [](int i) { return 100.0 * i; };
    struct Case {
        double at;
        int expected;
    };
    // A position halfway between two points takes the lower index, so 50 gives 0 and 850 gives 8.
    // Positions outside the trace are held to its ends, as -50 and 5000 show.
    const Case cases[] = {{-50, 0}, {0, 0}, {49, 0}, {50, 0}, {51, 1}, {449, 4}, {850, 8}, {900, 9}, {5000, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(PeakSearch::FindNearestPoint(10, x, c.at), c.expected) << c.at;
    EXPECT_EQ(PeakSearch::FindNearestPoint(1, x, 70), 0);
}

TEST(ChannelPowerTest, SumsThePointsInsideEachChannelInMilliwatts) {
    // Points every 1 MHz from 2400 MHz; channel A 2401..2403 (three points), B 2403..2404 (shares 2403).
    std::vector<GraphChannel> channels(3);
    channels[0].startHz = 2401000000, channels[0].stopHz = 2403000000;
    channels[1].startHz = 2403000000, channels[1].stopHz = 2404000000;
    channels[2].startHz = 2500000000, channels[2].stopHz = 2510000000;
    const std::vector<double> v = {-50, -30, -30, -30, -40, -60};
    // Both channel edges count as inside, so the point at 2403 MHz goes into A and B alike. Powers
    // are added in milliwatts: A is three times 0.001 mW, about -25.2 dBm, and B is 0.001 + 0.0001
    // mW, about -29.6 dBm.
    const auto p = ChannelPower::Compute(channels, 6, [](int i) { return 2400e6 + 1e6 * i; },
                                         [&](int i) { return v[static_cast<std::size_t>(i)]; });
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], -30 + 10 * std::log10(3.0), 1e-9);
    EXPECT_NEAR(p[1], 10 * std::log10(1e-3 + 1e-4), 1e-9);
    // Zero stands for no power here, and ChannelOverlay leaves the text of such a channel empty.
    EXPECT_EQ(p[2], 0) << "no point inside";
}

TEST(ChannelOverlayTest, BracketsStayInsideThePlotAndAlternateWhereTheyOverlap) {
    ConsoleEnvironment console; // the power's text
    FakeGraphBands bands;
    bands.AddWifiChannels();
    const auto channels = bands.FindChannelSet(L"wifi");
    // 2400 .. 2483.5 MHz over pixels 0 .. 835 (10 px per MHz).
    auto toPixel = [](double hz, int& px) {
        px = static_cast<int>(std::lround((hz - 2400e6) / 1e5));
        return true;
    };
    std::vector<double> powers(channels.size(), 0.0);
    powers[0] = -47.6;
    // A bracket is drawn 1.1 MHz inside each edge of these 22 MHz channels. Channel 1 therefore
    // starts at 2402.1 MHz, pixel 21, and ends at 2421.9 MHz, pixel 219.
    const auto b = ChannelOverlay::Place(channels, powers, 2400e6, 2483.5e6, 0, 835, toPixel);
    // Channel 1 spans 2401 .. 2423 MHz: bracket 2402.1 .. 2421.9 MHz. Channel 13 ends at 2483 MHz:
    // its bracket 2462.1 .. 2481.9 is inside; every channel fits.
    ASSERT_EQ(b.size(), 13u);
    EXPECT_EQ(b[0].left, 21);
    EXPECT_EQ(b[0].right, 219);
    EXPECT_FALSE(b[0].penB);
    EXPECT_TRUE(b[1].penB) << "channel 2 starts left of channel 1's right edge";
    EXPECT_FALSE(b[2].penB) << "after a B bracket comes an A bracket";
    EXPECT_EQ(b[0].name, L"1");
    // The fraction is cut off rather than rounded, so -47.6 reads as -47.
    EXPECT_EQ(b[0].power, L"-47 dBm");
    EXPECT_TRUE(b[1].power.empty());

    // A narrower x range drops the brackets that would leave it.
    const auto narrow = ChannelOverlay::Place(channels, powers, 2410e6, 2440e6, 0, 835, toPixel);
    for (const ChannelBracket& c : narrow)
        EXPECT_GE(channels[static_cast<std::size_t>(c.channel)].startHz + 1100000, 2410000000);
    // A span of 255.5 MHz is the widest that still shows the overlay; one hertz more hides it.
    EXPECT_TRUE(ChannelOverlay::Shown(true, 255500000));
    EXPECT_FALSE(ChannelOverlay::Shown(true, 255500001));
    EXPECT_FALSE(ChannelOverlay::Shown(false, 1000));
}

TEST(PvtPlotRequestTest, OnePointPerTwoPixelsOfThePlotArea) {
    struct Case {
        int width, left, right, expected;
    };
    // The plot area is the width less both margins, and half of that is held to 16 .. 1024 points.
    // A width of 700 gives (700 - 80) / 2 = 310. At 60 the margins exceed the width and the lower
    // limit applies.
    const Case cases[] = {{700, 50, 30, 310}, {2080, 50, 30, 1000}, {100, 50, 30, 16},
                          {4000, 0, 0, 1024}, {60, 50, 30, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(PvtPlotRequest::PointsFor(c.width, c.left, c.right), c.expected) << c.width;
}

TEST(PvtPlotRequestTest, FieldsComeFromTheSettingsWithTheSweepStartRelativeToTheTrigger) {
    CPlotSettingsPvT s(GraphSettingsContext{});
    s.SetCenterAndSpan(5500000000, 1000000);
    s.SetSweepTime(5001);
    s.SetRBW(5000000);
    s.SetRefLevel(-30);
    s.SetTriggerValue(-62.5f);
    s.SetTriggerDelay(1000);
    struct Case {
        int type;
        bool on, single;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, true, false}}) {
        s.SetTriggerType(c.type);
        const PvtPlotRequest r = PvtPlotRequest::Build(s, 7, 310);
        EXPECT_EQ(r.bandRuntimeId, 7);
        EXPECT_EQ(r.centreKhz, 5500000);
        EXPECT_EQ(r.sweepTime, 5001);
        EXPECT_EQ(r.points, 310);
        EXPECT_EQ(r.rbwHz, 5000000);
        EXPECT_EQ(r.refLevel, -30);
        EXPECT_FLOAT_EQ(r.triggerValue, -62.5f);
        // Half of 5001 is taken as 2500, which puts the sweep's start at -1500. The position is
        // filled in for a free run too, where triggerOn is false.
        EXPECT_EQ(r.triggerPosition, 1000 - 2500) << "half the sweep truncated towards zero";
        EXPECT_EQ(r.triggerOn, c.on) << c.type;
        EXPECT_EQ(r.singleTrigger, c.single) << c.type;
    }
}

TEST(PvtPlotRequestTest, TheTriggerInstantsPointFollowsTheDelay) {
    struct Case {
        int n;
        std::int64_t delay, sweep;
        int expected;
    };
    // The instant lies (SweepTime/2 - delay) into the sweep; the index is one past it.
    const Case cases[] = {{100, 0, 5000, 51},     {100, 2500, 5000, 1}, {100, -2500, 5000, 99},
                          {100, 1250, 5000, 26},  {0, 0, 5000, 0},      {100, 0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PvtPlotRequest::TriggerPointIndex(c.n, c.delay, c.sweep), c.expected) << c.delay;
}

} // namespace
} // namespace plots
