// The segmented level meter's arithmetic.

#include "kestrane/src/uiutil/SegmentedMeter.h"

#include <gtest/gtest.h>

namespace {

// Positions go in and come out in the caller's range, while the count is worked out on values
// shifted to start at 0. Adding half a segment before the division moves each step to the middle
// of a segment.
TEST(SegmentedMeterTest, ANegativeRangeIsShiftedAndFillsByHalfSegments) {
    SegmentedMeter meter;
    meter.SetRange(-120, -20);
    meter.SetSegmentCount(20);
    EXPECT_EQ(meter.Offset(), 120);
    meter.SetPos(-70);
    EXPECT_EQ(meter.GetPos(), -70);
    EXPECT_EQ(meter.FilledSegments(), 10) << "(50 + 2.5) / 5";
    meter.SetPos(-68);
    EXPECT_EQ(meter.FilledSegments(), 10) << "(52 + 2.5) / 5 = 10.9";
    meter.SetPos(-67);
    // (53 + 2.5) / 5 = 11.1, the first whole position to fill the eleventh segment.
    EXPECT_EQ(meter.FilledSegments(), 11);
    meter.SetPos(-200);
    EXPECT_EQ(meter.GetPos(), -120) << "kept within the range";
    EXPECT_EQ(meter.FilledSegments(), 0);
    int lower = 0, upper = 0;
    meter.GetRange(lower, upper);
    EXPECT_EQ(lower, -120);
    EXPECT_EQ(upper, -20);
}

TEST(SegmentedMeterTest, SegmentsTakeTheColourOfTheLargestThresholdTheyReach) {
    SegmentedMeter meter;
    meter.SetRange32(-120, -20);
    meter.SetSegmentCount(20);
    const ColorRef green = MakeRgb(0, 200, 0), red = MakeRgb(220, 0, 0);
    meter.SetThresholdColor(-120, green);
    meter.SetThresholdColor(-60, red);
    // Segment i reaches -115 + 5 i: red from the segment whose upper value is -60.
    EXPECT_EQ(meter.SegmentColor(0), green);
    // Segment 10 reaches -65, still short of -60; segment 11 reaches -60 exactly, and equality is
    // enough.
    EXPECT_EQ(meter.SegmentColor(10), green);
    EXPECT_EQ(meter.SegmentColor(11), red);
    EXPECT_EQ(meter.SegmentColor(19), red);
    // The reset also drops the segment count to 1 and leaves a single threshold at 0.
    meter.ResetColors();
    EXPECT_EQ(meter.SegmentCount(), 1);
    ASSERT_EQ(meter.Thresholds().size(), 1u);
    EXPECT_EQ(meter.Thresholds().at(0), MakeRgb(128, 0, 0));
}

TEST(SegmentedMeterTest, SegmentGeometrySharesTheWidthAndLeavesGaps) {
    SegmentedMeter meter;
    meter.SetSegmentCount(20);
    const SegmentedMeter::Rect client{0, 0, 205, 20};
    const auto first = meter.SegmentRect(0, client);
    EXPECT_EQ(first.left, 2);
    // Each share is 10 pixels wide, of which 8 are drawn, so neighbouring segments stand 2 pixels
    // apart.
    EXPECT_EQ(first.right, 10);
    EXPECT_EQ(first.top, 2);
    EXPECT_EQ(first.bottom, 18);
    const auto last = meter.SegmentRect(19, client);
    EXPECT_EQ(last.left, 1 + 19 * 10 + 1);
}

} // namespace
