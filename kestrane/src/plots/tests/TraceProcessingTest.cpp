/*
 * Checks the steps between settings, sweeps and chart, each without a stream. PvfRequest turns
 * settings into a request, PvfTraceProcessor and RtFftTraceRow combine a new sweep with earlier
 * ones, ChartFiller puts the resulting rows into a chart model, and TraceStatusText words the
 * legend. The power-vs-frequency processor keeps no state between calls and is handed the shown
 * sweep, while an RtFftTraceRow remembers its own. Levels are mostly the same at every point, so
 * one point can stand for the sweep.
 */
#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/ChartFiller.h"
#include "kestrane/src/plots/PvfRequest.h"
#include "kestrane/src/plots/PvfTraceProcessor.h"
#include "kestrane/src/plots/RtFftTraceRow.h"
#include "kestrane/src/plots/TraceStatusText.h"
#include "kestrane/src/plots/tests/FakeGraphBands.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plots {
namespace {

using platform::chart::ChartModel;
using platform::chart::kNoPoint;

// A sweep of n points that all have the level v.
SoftSweep flat(std::uint32_t n, float v) {
    SoftSweep s(n);
    for (std::uint32_t i = 0; i < n; ++i)
        s.setValueAt(i, v);
    return s;
}

TEST(PvfRequestTest, PointsAreAutoCoupledOrSpanOverRbwWithinLimits) {
    struct Case {
        bool autoCouple;
        std::int64_t span, rbw;
        std::int32_t expected;
    };
    // Auto couple gives 151 points whatever the span and RBW. Otherwise it is span / RBW held
    // within 16 to 1024: 20 MHz / 10 kHz = 2000 is cut to 1024, 20 MHz / 5 MHz = 4 is raised to
    // 16, and 20 MHz / 100 kHz = 200 stays. The last two cases land exactly on the limits.
    const Case cases[] = {{true, 20000000, 10000, 151},  {true, 1000000, 5000000, 151}, {false, 20000000, 10000, 1024},
                          {false, 20000000, 5000000, 16}, {false, 20000000, 100000, 200}, {false, 1600000, 100000, 16},
                          {false, 102400000, 100000, 1024}};
    for (const Case& c : cases)
        EXPECT_EQ(PvfRequest::PointsFor(c.autoCouple, c.span, c.rbw), c.expected)
            << c.autoCouple << " " << c.span << " / " << c.rbw;
}

TEST(PvfRequestTest, TheRequestCarriesTheSettingsInKilohertzAndTheTriggerFlags) {
    FakeGraphBands bands;
    CPlotSettingsPvF s({&bands, {}});
    s.SetCenterAndSpan(2437000000, 20000000);
    s.SetRefLevel(-25);
    // With auto couple on, the points would be 151 and not 20 MHz / 100 kHz = 200.
    s.SetAutoCouple(false);
    s.SetRBW(100000);
    s.SetTriggerValue(-55.5f);
    struct Case {
        int type;
        bool on, single;
    };
    // Type 0 leaves the trigger off, type 1 turns it on for a single sweep, and type 2 turns it on
    // without the single flag. The trigger value is carried in each case, also when the trigger is
    // off.
    for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, true, false}}) {
        s.SetTriggerType(c.type);
        const PvfRequest r = PvfRequest::Build(s, -1);
        EXPECT_EQ(r.bandRuntimeId, -1);
        EXPECT_EQ(r.centreKhz, 2437000);
        EXPECT_EQ(r.spanKhz, 20000);
        EXPECT_EQ(r.points, 200);
        EXPECT_EQ(r.refLevel, -25);
        EXPECT_EQ(r.reserved, 0);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.triggerOn, c.on) << c.type;
        EXPECT_EQ(r.singleTrigger, c.single) << c.type;
        EXPECT_FLOAT_EQ(r.triggerValue, -55.5f);
        EXPECT_EQ(r.triggerPosition, 0);
    }
}

TEST(PvfTraceProcessorTest, AverageMaxHoldAndLiveAgainstTheShownSweep) {
    struct Case {
        std::int16_t type;
        float oldV, newV, expected;
    };
    const Case cases[] = {
        {0, -100.f, -50.f, -50.f * (453.f / 2048.f) + -100.f * (1595.f / 2048.f)},
        {2, -60.f, -70.f, -60.f},
        {2, -60.f, -40.f, -40.f},
        {1, -60.f, -70.f, -70.f},
    };
    for (const Case& c : cases) {
        SoftSweep old = flat(4, c.oldV), fresh = flat(4, c.newV);
        // Apply writes its result into the new sweep, so that is the one to show and to pass as
        // the old sweep next time.
        PvfTraceProcessor::Apply(c.type, &old, fresh);
        EXPECT_FLOAT_EQ(fresh.valueAt(3), c.expected) << "type " << c.type;
    }
    SoftSweep fresh = flat(4, -33.f);
    PvfTraceProcessor::Apply(0, nullptr, fresh);
    EXPECT_FLOAT_EQ(fresh.valueAt(0), -33.f) << "the first sweep is shown as it came";
    // A shorter old sweep processes only the common points.
    SoftSweep shortOld = flat(2, 0.f), longer = flat(4, -10.f);
    // Point 1 exists in both sweeps and takes the higher 0. Point 2 has no old value and keeps
    // -10.
    PvfTraceProcessor::Apply(2, &shortOld, longer);
    EXPECT_FLOAT_EQ(longer.valueAt(1), 0.f);
    EXPECT_FLOAT_EQ(longer.valueAt(2), -10.f);
}

TEST(PvfTraceProcessorTest, AveragingReachesASteadyInputWithinATenthOfADbAfter25Sweeps) {
    SoftSweep shown = flat(8, -100.f);
    // Each pass multiplies the remaining gap by 1595/2048. Starting from 50 dB, it is about 0.124
    // dB after 24 sweeps and 0.097 dB after 25, so the limit of 0.1 lies between the two.
    for (int i = 0; i < 25; ++i) {
        SoftSweep fresh = flat(8, -50.f);
        PvfTraceProcessor::Apply(0, &shown, fresh);
        // The result becomes the old sweep of the next pass; without this step the average would
        // stay at its first value.
        shown = fresh;
    }
    EXPECT_NEAR(shown.valueAt(5), -50.f, 0.1f);
    SoftSweep fresh = flat(8, -50.f);
    SoftSweep after24 = flat(8, -100.f);
    for (int i = 0; i < 24; ++i) {
        SoftSweep f = flat(8, -50.f);
        PvfTraceProcessor::Apply(0, &after24, f);
        after24 = f;
    }
    EXPECT_GT(std::fabs(after24.valueAt(5) + 50.f), 0.1f) << "24 sweeps are not yet enough";
}

TEST(RtFftTraceRowTest, FftTypesFollowTheTraceTypeAndHd) {
    struct Case {
        int traceType;
        int sd, hd;
    };
    // Trace types 0, 1 and 2 change with HD: 0 gives 0 or 3, and 1 and 2 give 2 or 4. Types 3 to 5
    // give 1 either way, and values outside 0 to 5 fall back to 0 even with HD on.
    const Case cases[] = {{0, 0, 3}, {1, 2, 4}, {2, 2, 4}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}, {6, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(RtFftTraceRow::FftTypeFor(c.traceType, false), c.sd) << c.traceType;
        EXPECT_EQ(RtFftTraceRow::FftTypeFor(c.traceType, true), c.hd) << c.traceType;
    }
    EXPECT_TRUE(RtFftTraceRow::IsHdType(3));
    EXPECT_TRUE(RtFftTraceRow::IsHdType(4));
    EXPECT_FALSE(RtFftTraceRow::IsHdType(2));
}

TEST(RtFftTraceRowTest, MaxHoldKeepsTheHighestAndANewBinCountStartsOver) {
    // Both types hold the maximum: after -80, -60 and -90 the row still shows -60.
    for (int type : {2, 4}) {
        RtFftTraceRow row;
        row.Take(type, flat(3, -80.f), 3);
        row.Take(type, flat(3, -60.f), 3);
        row.Take(type, flat(3, -90.f), 3);
        ASSERT_NE(row.Shown(), nullptr);
        EXPECT_FLOAT_EQ(row.Shown()->valueAt(1), -60.f) << type;
        // Held values belong to bins, so with five bins in place of three there is nothing to
        // compare them with, and -90 is shown although -60 was held.
        row.Take(type, flat(5, -90.f), 5);
        EXPECT_EQ(row.Shown()->getCount(), 5u);
        EXPECT_FLOAT_EQ(row.Shown()->valueAt(1), -90.f) << "a changed span discards the held values";
    }
    RtFftTraceRow live;
    live.Take(1, flat(3, -60.f), 3);
    SoftSweep stamped = flat(3, -90.f);
    stamped.setTime(1234);
    // Type 1 holds nothing: the lower sweep replaces the higher one, and its time comes along.
    live.Take(1, stamped, 3);
    EXPECT_FLOAT_EQ(live.Shown()->valueAt(0), -90.f);
    EXPECT_EQ(live.Shown()->getTime(), 1234u);
}

TEST(RtFftTraceRowTest, MaximumOverRecentSweepsHoldsAHighSweepForExactlyFiveUpdates) {
    RtFftTraceRow row;
    row.Take(5, flat(4, -90.f), 4);
    row.Take(5, flat(4, -30.f), 4); // the high sweep
    std::vector<float> shown;
    for (int i = 0; i < 6; ++i) {
        // The level is read before the next sweep goes in, so the first entry shows the row right
        // after the high sweep and the sixth after five quiet ones. The high sweep is one of the
        // latest five until the fifth quiet sweep pushes it out.
        shown.push_back(row.Shown()->valueAt(2));
        row.Take(5, flat(4, -90.f), 4);
    }
    EXPECT_EQ(shown, (std::vector<float>{-30.f, -30.f, -30.f, -30.f, -30.f, -90.f}));
    // Eight sweeps were taken, yet no more than five are kept.
    EXPECT_EQ(row.RecentCount(), 5u);
}

TEST(ChartFillerTest, RowsBecomeSeriesWithClampedValuesAndGapsBeyondTheirEnd) {
    ChartModel chart;
    ChartFiller::SetYAxis(chart, -100, -20);
    SoftSweep a(4), b(2);
    const float av[] = {-120.f, -50.f, 10.f, -60.f};
    for (std::uint32_t i = 0; i < 4; ++i)
        a.setValueAt(i, av[i]);
    b.setValueAt(0, -70.f);
    b.setValueAt(1, -71.f);
    ChartFiller::Input in;
    // Series keep the index of their row, so the empty row 1 leaves series 1 hidden and row 2 is
    // not moved up. Fill returns the indexes of the rows it drew.
    in.rows = {&a, nullptr, &b};
    in.points = 4;
    in.start = 1000;
    in.step = 10;
    in.yMin = -100;
    in.yMax = -20;
    EXPECT_EQ(ChartFiller::Fill(chart, in), (std::vector<int>{0, 2}));
    EXPECT_EQ(chart.value(0, 0), -100) << "below the axis: drawn at its bottom";
    EXPECT_EQ(chart.value(0, 2), -20) << "above the axis: at its top";
    EXPECT_EQ(chart.value(0, 1), -50);
    // Start plus index times step: 1000 + 3 * 10.
    EXPECT_EQ(chart.xValue(0, 3), 1030);
    EXPECT_EQ(chart.value(2, 1), -71);
    EXPECT_EQ(chart.value(2, 2), kNoPoint) << "beyond the row's points";
    EXPECT_TRUE(chart.isSeriesVisible(0));
    EXPECT_FALSE(chart.isSeriesVisible(1));

    // Power-vs-frequency: bin centres over the span, the step from the row's own points.
    in.rows = {&b};
    in.points = 2;
    in.binCentres = true;
    in.span = 1000;
    ChartFiller::Fill(chart, in);
    // A span of 1000 over two points makes bins 500 wide, and the first centre lies half a bin
    // after the start: 1000 + 250 = 1250, then 1750. The step of 10 still set in the input plays
    // no part here.
    EXPECT_EQ(chart.xValue(0, 0), 1250);
    EXPECT_EQ(chart.xValue(0, 1), 1750);

    // No row with a sweep: series hidden, data untouched.
    in.rows = {nullptr, nullptr};
    EXPECT_TRUE(ChartFiller::Fill(chart, in).empty());
    EXPECT_FALSE(chart.isSeriesVisible(0));
}

TEST(ChartFillerTest, AxesHaveTenDivisionsAndThreeValueLabels) {
    ChartModel chart;
    // Equal ends would give an axis without width, and so divisions of size 0.
    ChartFiller::SetXAxis(chart, 5, 5);
    EXPECT_EQ(chart.axis(platform::chart::AxisId::X).minimum(), 5);
    EXPECT_EQ(chart.axis(platform::chart::AxisId::X).maximum(), 6) << "equal ends give start .. start + 1";
    ChartFiller::SetXAxis(chart, 2400e6, 2483.5e6);
    // A tenth of the range: 83.5 MHz / 10. The value axis below does the same with 100 / 10.
    EXPECT_DOUBLE_EQ(chart.axis(platform::chart::AxisId::X).step(), 8.35e6);
    ChartFiller::SetYAxis(chart, -120, -20);
    EXPECT_DOUBLE_EQ(chart.axis(platform::chart::AxisId::Value).step(), 10);
    ChartFiller::SetYLabels(chart, L"-20 dBm", L"-70 dBm", L"-120 dBm");
    const auto labels = chart.axis(platform::chart::AxisId::Value).labels();
    ASSERT_EQ(labels.size(), 3u);
}

TEST(TraceStatusTextTest, LegendTextsByStatus) {
    ConsoleEnvironment env;
    // The expected texts come from the loaded language module, so the comparisons make no sense
    // without it.
    ASSERT_TRUE(env.moduleLoaded());
    // The row index counts from 0 and is printed from 1. Status 1 adds nothing to the name, while
    // 9 and 3 add what the row is waiting for.
    EXPECT_EQ(TraceStatusText::Legend(1, 0, 3, true, L"Live"), L"1: Live");
    EXPECT_EQ(TraceStatusText::Legend(9, 1, 3, true, L"Average"), L"2: Average: waiting for a sweep");
    EXPECT_EQ(TraceStatusText::Legend(3, 2, 3, true, L"Max hold"), L"3: Max hold: waiting for data");
    // A row that is switched off reads Off in place of its name, whatever its status.
    EXPECT_EQ(TraceStatusText::Legend(1, 2, 3, false, L"Max hold"), L"3: Off");
    // Index 3 lies past the three rows given, so the name is not used even though the row is
    // passed as on.
    EXPECT_EQ(TraceStatusText::Legend(1, 3, 3, true, L"x"), L"4: None");
    EXPECT_EQ(TraceStatusText::Status(11, 0, 3, true, L"x"), L"");
}

} // namespace
} // namespace plots
