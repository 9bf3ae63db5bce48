#include "kestrane/src/channels/DevFinderModel.h"
#include "kestrane/src/channels/LevelMeterModel.h"
#include "kestrane/src/channels/ChannelStrings.h"

#include <gtest/gtest.h>

namespace {

using C = LevelMeterModel::Colour;

int LitSegments(const LevelMeterModel& m) {
    int lit = 0;
    for (int k = 0; k < LevelMeterModel::kSegments; ++k) lit += m.SegmentColour(k) != C::kUnlit;
    return lit;
}

TEST(LevelMeterModel, LevelsLightSegmentsAndAnswerTheirZone) {
    struct Case {
        int level;
        C zone;
        int lit, shownLevel;
        C top; // colour of the highest lit segment
    } const cases[] = {
        {-120, C::kLow, 1, -120, C::kLow},     // the bottom segment is lit at the minimum
        {-118, C::kLow, 2, -118, C::kLow},
        {-130, C::kLow, 1, -120, C::kLow},     // below the range: the minimum
        {-61, C::kLow, 30, -61, C::kLow},
        {-60, C::kMiddle, 31, -60, C::kMiddle},
        {-31, C::kMiddle, 45, -31, C::kMiddle},
        {-30, C::kHigh, 46, -30, C::kHigh},
        {12, C::kHigh, 60, 0, C::kHigh},        // above the range: all 60 lit
    };
    for (const Case& c : cases) {
        LevelMeterModel m;
        EXPECT_EQ(m.SetLevel(c.level), c.zone) << c.level;
        EXPECT_EQ(m.Level(), c.shownLevel) << c.level;
        EXPECT_EQ(LitSegments(m), c.lit) << c.level;
        EXPECT_EQ(m.SegmentColour(c.lit - 1), c.top) << c.level;
    }
}

TEST(LevelMeterModel, PeakHoldsTheHighestLevelUntilReset) {
    LevelMeterModel m;
    m.SetLevel(-40);
    m.SetLevel(-70);
    EXPECT_EQ(m.Peak(), -40);
    EXPECT_EQ(m.PeakIndex(), 40);
    m.ResetPeak();
    EXPECT_EQ(m.PeakIndex(), 0) << "the marker stands on the bottom segment after a reset";
    m.SetLevel(-70);
    EXPECT_EQ(m.Peak(), -70);
    struct Case {
        int peak, index;
    } const peaks[] = {{-121, 0}, {-122, -1}, {-130, -1}, {0, 59}, {40, 59}, {-59, 30}};
    for (const Case& c : peaks) {
        m.SetPeak(c.peak);
        EXPECT_EQ(m.PeakIndex(), c.index) << c.peak;
    }
    m.SetRange(10, -50);
    EXPECT_EQ(m.Minimum(), -50);
    EXPECT_EQ(m.Maximum(), 10);
    EXPECT_EQ(m.Level(), -50);
    EXPECT_EQ(m.Peak(), -50);
}

TEST(LevelMeterModel, GeometryOfSegmentsMarkerAndScale) {
    EXPECT_EQ(LevelMeterModel::SegmentRect(59), (LevelMeterModel::Rect{73, 9, 101, 12}));
    EXPECT_EQ(LevelMeterModel::SegmentRect(0), (LevelMeterModel::Rect{73, 9 + 5 * 59, 101, 12 + 5 * 59}));
    EXPECT_EQ(LevelMeterModel::PeakRect(59), (LevelMeterModel::Rect{70, 8, 104, 13}));
    const std::vector<LevelMeterModel::Label> labels = LevelMeterModel().Labels();
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(labels.front().y, 10);
    EXPECT_EQ(labels.front().value, 0);
    EXPECT_EQ(labels[1].y, 59);
    EXPECT_EQ(labels.back().value, -120);
}

DeviceTxValue Sample(int kind, float level, std::uint32_t time, float deviation = 2.0f) {
    DeviceTxValue v;
    v.kind = kind, v.level = level, v.time = time, v.deviation = deviation;
    return v;
}

TEST(DevFinderModel, FirstBatchMakesOneTransmitterPerSampleNamedByKind) {
    DevFinderModel m;
    m.Start(1000);
    const auto r = m.TakeBatch({Sample(0, -50, 1000), Sample(0, -60, 1000), Sample(1, -70, 1000)});
    EXPECT_TRUE(r.resynced);
    ASSERT_EQ(m.Count(), 3);
    struct Name {
        std::uint32_t id;
        int number;
    } const names[] = {{channels::ids::kTransmitter0, 1}, {channels::ids::kTransmitter0, 2}, {channels::ids::kTransmitter0 + 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.Transmitters()[static_cast<std::size_t>(i)].nameId, names[i].id);
        EXPECT_EQ(m.Transmitters()[static_cast<std::size_t>(i)].number, names[i].number);
    }
    // Later batches with more samples than transmitters: the surplus is ignored.
    EXPECT_FALSE(m.TakeBatch({Sample(0, -40, 1001), Sample(0, -40, 1001), Sample(1, -40, 1001), Sample(2, -1, 1001)}).resynced);
    EXPECT_EQ(m.Count(), 3);
    // A restart whose first batch does not match makes them anew; one that matches keeps them.
    m.Start(1002);
    m.TakeBatch({Sample(0, -40, 1002), Sample(0, -40, 1002), Sample(1, -40, 1002)});
    EXPECT_EQ(m.Current()->peak.level, -40.0f) << "kept";
    m.Start(1003);
    EXPECT_TRUE(m.TakeBatch({Sample(2, -80, 1003)}).resynced);
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Current()->nameId, channels::ids::kTransmitter0 + 2);
    EXPECT_EQ(m.Current()->peak.level, -80.0f);
}

TEST(DevFinderModel, PeakNeedsAHigherWholeLevelAndInvalidSamplesAreIgnored) {
    DevFinderModel m;
    m.Start(0);
    struct Step {
        float level, deviation;
        bool shown, newPeak;
        float peak;
    } const steps[] = {
        {-47.6f, 1, true, true, -47.6f},
        {-47.2f, 1, true, false, -47.6f},  // the same whole level is no new peak
        {-46.9f, 1, true, true, -46.9f},
        {-30.0f, 255, false, false, -46.9f}, // no valid reading
        {-60.0f, 1, true, false, -46.9f},
    };
    std::uint32_t t = 10;
    for (const Step& s : steps) {
        const auto r = m.TakeBatch({Sample(1, s.level, t++, s.deviation)});
        EXPECT_EQ(r.level, s.shown) << s.level;
        EXPECT_EQ(r.peak, s.newPeak) << s.level;
        EXPECT_EQ(m.Current()->peak.level, s.peak) << s.level;
    }
    EXPECT_EQ(m.Current()->history.size(), 4u);
    EXPECT_EQ(DevFinderModel::ReadingText(Sample(0, -47.6f, 0, 3.7f)), L"-47 \u00B1 3");
    EXPECT_TRUE(m.SetPeakToLast());
    EXPECT_EQ(m.Current()->peak.level, -60.0f);
    m.ResetReadings();
    EXPECT_EQ(m.Current()->peak.level, -120.0f);
    EXPECT_TRUE(m.Current()->history.empty());
}

TEST(DevFinderModel, HistoryKeepsTenMinutesAndDrawsWithALeadIn) {
    DevFinderModel m;
    m.Start(0);
    m.TakeBatch({Sample(0, -50, 1000)});
    EXPECT_EQ(m.ChartPoints(1000).size(), 2u);
    EXPECT_EQ(m.ChartPoints(1000)[0], (std::pair<double, double>{-5.0, -50.0}));
    m.TakeBatch({Sample(0, -55, 1001)});
    const auto points = m.ChartPoints(1010);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1], (std::pair<double, double>{-10.0, -50.0}));
    EXPECT_EQ(points[2], (std::pair<double, double>{-9.0, -55.0}));
    EXPECT_EQ(m.HistoryLines(1060), (std::vector<std::wstring>{L"-1.00,-50.0", L"-0.98,-55.0"}));

    m.Prune(1600);  // exactly 600 seconds: kept
    EXPECT_EQ(m.Current()->history.size(), 2u);
    m.Prune(1601);  // 601: the first goes
    EXPECT_EQ(m.Current()->history.size(), 1u);
    m.ClearHistory();
    EXPECT_EQ(m.ChartPoints(1601).size(), 1u);
    EXPECT_EQ(m.ChartPoints(1601)[0].first, DevFinderModel::kNoPoint);
    EXPECT_TRUE(m.HistoryLines(1601).empty());
    DevFinderModel none;
    EXPECT_EQ(none.ChartPoints(0).size(), 1u);
    EXPECT_FALSE(none.SetPeakToLast());
}

} // namespace
