/*
 * Checks the geometry ChartLayout derives from a model, a size in pixels and text sizes: margins,
 * value maps, categories, bars and pie slices. FixedTextMetrics makes the label sizes known
 * numbers, so margins can be compared exactly. Each layout is built after its model is set up,
 * while barSegments() and pieSlices() are given the model again and take the data and visibility
 * from it at the time of the call.
 */
#include "platform/chart/ChartLayout.h"

#include "platform/chart/ChartModel.h"
#include "platform/chart/tests/ChartTestSupport.h"

#include <gtest/gtest.h>

namespace platform::chart {
namespace {

using test::FixedTextMetrics;
using test::setRange;

TEST(ChartLayoutTest, MarginsMakeRoomForTicksAndLabels) {
    ChartModel m;
    setRange(m, AxisId::Value, -100, 0, 10); // widest label "-100": 28 pixels
    setRange(m, AxisId::X, 0, 10, 1);        // last label "10": 14 pixels
    const ChartLayout l(m, 400, 300, FixedTextMetrics());
    // A = 8 outer, B = 4 gap, ticks 4, labels 12 high.
    EXPECT_DOUBLE_EQ(l.margin(PlotPart::LeftMargin), 8 + 4 + 28 + 4);
    // The topmost value label is centred on the plot's upper edge, so half its height, 12 / 2 = 6,
    // needs room above.
    EXPECT_DOUBLE_EQ(l.margin(PlotPart::TopMargin), 8 + 6);
    EXPECT_DOUBLE_EQ(l.margin(PlotPart::BottomMargin), 8 + 4 + 12 + 4);
    // The last x label is centred on the right edge, so half of its 14 pixels stick out.
    EXPECT_DOUBLE_EQ(l.margin(PlotPart::RightMargin), 8 + 7);
    double part = 0;
    // The margins can also be asked for by index: 0 is the left one, 8 + 4 + 28 + 4 = 44, and 7
    // the bottom one, 8 + 4 + 12 + 4 = 28. Index 2 names no margin and is refused.
    EXPECT_TRUE(l.margin(0, part));
    EXPECT_DOUBLE_EQ(part, 44);
    EXPECT_TRUE(l.margin(7, part));
    EXPECT_DOUBLE_EQ(part, 28);
    EXPECT_FALSE(l.margin(2, part));

    // Text-only axes without texts and no tick marks leave only the outer margin.
    m.axis(AxisId::Value).setLabelStyle(kLabelTextOnly);
    m.axis(AxisId::Value).setProperty(AxisProperty::H, 0);
    m.axis(AxisId::X).setLabelStyle(kLabelTextOnly);
    m.axis(AxisId::X).setProperty(AxisProperty::H, 0);
    // A replaces the outer margin of 8 on all four sides, so the plot ends at 400 - 30 = 370 and
    // 300 - 30 = 270.
    m.setLayoutProperty(LayoutProperty::A, 30);
    const ChartLayout bare(m, 400, 300, FixedTextMetrics());
    EXPECT_DOUBLE_EQ(bare.plot().left, 30);
    EXPECT_DOUBLE_EQ(bare.plot().right, 370);
    EXPECT_DOUBLE_EQ(bare.plot().top, 30);
    EXPECT_DOUBLE_EQ(bare.plot().bottom, 270);
}

TEST(ChartLayoutTest, ValuesAndPixelsConvertBothWaysOnALineChart) {
    ChartModel m;
    setRange(m, AxisId::Value, -120, 0, 12);
    setRange(m, AxisId::X, 2.4e9, 2.5e9, 1e7);
    const ChartLayout l(m, 640, 480, FixedTextMetrics());
    const PixelRect& plot = l.plot();

    PixelPoint p;
    ASSERT_TRUE(l.valueToPixel(2.4e9, -120, p));
    // Pixel y grows downwards: the minimum of the value axis lies on the plot's bottom edge, the
    // maximum on its top edge.
    EXPECT_DOUBLE_EQ(p.x, plot.left);
    EXPECT_DOUBLE_EQ(p.y, plot.bottom);
    ASSERT_TRUE(l.valueToPixel(2.5e9, 0, p));
    EXPECT_DOUBLE_EQ(p.x, plot.right);
    EXPECT_DOUBLE_EQ(p.y, plot.top);
    // The no-point value in either coordinate is enough to refuse the conversion.
    EXPECT_FALSE(l.valueToPixel(kNoPoint, 0, p));
    EXPECT_FALSE(l.valueToPixel(2.45e9, kNoPoint, p));

    double x = 0, y = 0;
    ASSERT_TRUE(l.pixelToValue((plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2, x, y));
    // The middle of the plot is the middle of both ranges. x is allowed an error of 1 because
    // rounding weighs more at values around 2.45e9.
    EXPECT_NEAR(x, 2.45e9, 1);
    EXPECT_NEAR(y, -60, 1e-9);
    EXPECT_FALSE(l.pixelToValue(plot.left - 1, plot.top + 1, x, y));
    // Only x lies outside the plot here, yet both results are set to the invalid value.
    EXPECT_EQ(x, kInvalidValue);
    EXPECT_EQ(y, kInvalidValue);
    EXPECT_FALSE(l.pixelToValue(plot.left + 1, plot.bottom + 1, x, y));

    // Labels stand where their values map.
    ASSERT_EQ(l.yLabels().size(), 11u);
    // From -120 to 0 in steps of 12 there are eleven labels; index 5 is -120 + 5 * 12 = -60,
    // halfway up the plot.
    EXPECT_DOUBLE_EQ(l.yLabels()[5].at, (plot.top + plot.bottom) / 2);
    EXPECT_EQ(l.yLabels()[5].label.text, L"-60");
}

TEST(ChartLayoutTest, BarChartsCentreEachCategoryOnItsValue) {
    ChartModel m;
    m.setKind(ChartKind::Bars);
    setRange(m, AxisId::X, 0, 4, 1);
    setRange(m, AxisId::Value, 0, 100, 10);
    for (int i = 0; i < 6; ++i)
        m.axis(AxisId::X).setLabelText(i, L"c" + std::to_wstring(i));
    const ChartLayout l(m, 400, 300, FixedTextMetrics());
    const PixelRect& plot = l.plot();

    ASSERT_EQ(l.categoryCount(), 4);
    EXPECT_DOUBLE_EQ(l.categoryWidth(), plot.width() / 4);
    // Unlike on a line chart, the first value does not lie on the plot's edge but half a category
    // inside, which leaves room for its whole bar.
    EXPECT_DOUBLE_EQ(l.xMap().map(0), plot.left + l.categoryWidth() / 2);
    EXPECT_DOUBLE_EQ(l.xMap().map(3), plot.right - l.categoryWidth() / 2);
    EXPECT_EQ(l.categoryAt(plot.left), 0);
    // 2.5 widths from the left is the middle of category 2. The right edge itself still counts as
    // the last category, while one pixel left of the plot gives -1.
    EXPECT_EQ(l.categoryAt(plot.left + l.categoryWidth() * 2.5), 2);
    EXPECT_EQ(l.categoryAt(plot.right), 3);
    EXPECT_EQ(l.categoryAt(plot.left - 1), -1);
    // Labels of positions without a category are not placed.
    ASSERT_EQ(l.xLabels().size(), 4u);
    EXPECT_EQ(l.xLabels()[3].label.text, L"c3");
    EXPECT_DOUBLE_EQ(l.barWidth(m), l.categoryWidth() / 2);
}

TEST(ChartLayoutTest, StackedBarsStackPerCategoryAndSkipPointsNotDrawn) {
    ChartModel m;
    m.setKind(ChartKind::Bars);
    m.setLayoutProperty(LayoutProperty::C, 1);
    setRange(m, AxisId::X, 0, 3, 1);
    setRange(m, AxisId::Value, 0, 10, 1);
    m.openDataSet(DataSet::Values, 2, 3);
    m.setValue(0, 0, 3);
    m.setValue(1, 0, 2);
    m.setValue(0, 1, kNoPoint);
    m.setValue(1, 1, 4);
    // A value of 0 would make a bar without height; like the no-point value it gives no segment.
    m.setValue(0, 2, 0);
    m.closeDataSet(kCloseValues);
    const ChartLayout l(m, 400, 300, FixedTextMetrics());
    const LinearMap& ym = l.yMap();

    std::vector<BarSegment> bars;
    l.barSegments(m, bars);
    // Three of the six points are drawn: both series in category 0 and series 1 in category 1. The
    // segments come category by category, and in series order within each.
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].series, 0);
    EXPECT_EQ(bars[0].point, 0);
    EXPECT_DOUBLE_EQ(bars[0].rect.bottom, ym.map(0));
    EXPECT_DOUBLE_EQ(bars[0].rect.top, ym.map(3));
    EXPECT_EQ(bars[1].series, 1);
    EXPECT_DOUBLE_EQ(bars[1].rect.bottom, ym.map(3));
    // Series 1 starts where series 0 ended: 3 + 2 = 5.
    EXPECT_DOUBLE_EQ(bars[1].rect.top, ym.map(5));
    EXPECT_EQ(bars[2].series, 1); // series 0 has no point at category 1: series 1 starts at the bottom
    EXPECT_EQ(bars[2].point, 1);
    EXPECT_DOUBLE_EQ(bars[2].rect.bottom, ym.map(0));
    // Left plus right is twice the centre, so the bar stands centred on its category's value.
    EXPECT_DOUBLE_EQ(bars[0].rect.left + bars[0].rect.right, 2 * l.xMap().map(0));
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), l.barWidth(m));

    // A hidden series leaves its place to the next.
    m.setSeriesVisible(0, false);
    // The same layout serves after the change, and the vector is filled afresh: series 1 now
    // covers 0 to 2 in category 0, and its bar in category 1 stays.
    l.barSegments(m, bars);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_DOUBLE_EQ(bars[0].rect.bottom, ym.map(0));
    EXPECT_DOUBLE_EQ(bars[0].rect.top, ym.map(2));
}

TEST(ChartLayoutTest, SideBySideBarsAndBarsGrowingFromZero) {
    ChartModel m;
    m.setKind(ChartKind::Bars);
    setRange(m, AxisId::X, 0, 2, 1);
    setRange(m, AxisId::Value, -50, 50, 10);
    m.openDataSet(DataSet::Values, 2, 2);
    m.setValue(0, 0, 20);
    m.setValue(1, 0, -10);
    m.closeDataSet(kCloseValues);
    const ChartLayout l(m, 400, 300, FixedTextMetrics());
    const LinearMap& ym = l.yMap();

    std::vector<BarSegment> bars;
    l.barSegments(m, bars);
    // Category 1 was never written, so only the two points of category 0 give bars.
    ASSERT_EQ(bars.size(), 2u);
    // Without the zero style, bars grow from the axis minimum.
    EXPECT_DOUBLE_EQ(bars[0].rect.bottom, ym.map(-50));
    // -10 lies above the minimum of -50, so this bar rises from the axis like the other one and
    // its value is at the top.
    EXPECT_DOUBLE_EQ(bars[1].rect.top, ym.map(-10));
    // Side by side, the two series share the bar width evenly and touch without a gap.
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), l.barWidth(m) / 2);
    EXPECT_DOUBLE_EQ(bars[1].rect.left, bars[0].rect.right);

    m.axis(AxisId::Value).setLabelStyle(kLabelBarsFromZero);
    // Built after the style was set; the expectations below use this layout's own value map.
    const ChartLayout zero(m, 400, 300, FixedTextMetrics());
    zero.barSegments(m, bars);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_DOUBLE_EQ(bars[0].rect.bottom, zero.yMap().map(0));
    EXPECT_DOUBLE_EQ(bars[0].rect.top, zero.yMap().map(20));
    EXPECT_DOUBLE_EQ(bars[1].rect.top, zero.yMap().map(0)); // a negative bar hangs down from 0
    EXPECT_DOUBLE_EQ(bars[1].rect.bottom, zero.yMap().map(-10));
}

TEST(ChartLayoutTest, PieSlicesRunClockwiseFromTwelveInPointOrder) {
    ChartModel m;
    m.setKind(ChartKind::Pie);
    m.openDataSet(DataSet::Values, 1, 5);
    m.setValue(0, 0, 1);
    m.setValue(0, 1, 0);
    m.setValue(0, 2, 1);
    m.setValue(0, 3, kNoPoint);
    m.setValue(0, 4, 2);
    m.closeDataSet(kCloseValues);
    const ChartLayout l(m, 300, 200, FixedTextMetrics());
    EXPECT_DOUBLE_EQ(l.pieCentre().x, 150);
    EXPECT_DOUBLE_EQ(l.pieCentre().y, 100);
    // The shorter side decides: 200 less the outer margin of 8 above and below leaves 184, half of
    // that is 92, and 4 less gives a radius of 88.
    EXPECT_DOUBLE_EQ(l.pieRadius(), (200 - 16) / 2.0 - 4);

    std::vector<PieSlice> slices;
    l.pieSlices(m, slices);
    // The points with 0 and with no value get no slice, but the others keep their index in the
    // data: 0, 2 and 4.
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].point, 0);
    // Degrees count anticlockwise from three o'clock, so twelve is 90 and clockwise spans are
    // negative. Of the total of 4, a value of 1 spans -90, the next slice starts at 0, and the
    // value of 2 spans -180.
    EXPECT_DOUBLE_EQ(slices[0].startDegrees, 90);
    EXPECT_DOUBLE_EQ(slices[0].spanDegrees, -90);
    EXPECT_EQ(slices[1].point, 2);
    EXPECT_DOUBLE_EQ(slices[1].startDegrees, 0);
    EXPECT_EQ(slices[2].point, 4);
    EXPECT_DOUBLE_EQ(slices[2].spanDegrees, -180);

    // The empty pie (one point of 0) has no slice.
    m.openDataSet(DataSet::Values, 1, 1);
    m.setValue(0, 0, 0);
    m.closeDataSet(kCloseValues);
    // The vector still holds the three slices from above; a total of 0 has to leave it empty.
    l.pieSlices(m, slices);
    EXPECT_TRUE(slices.empty());
}

TEST(ChartLayoutTest, ControlsTooSmallForTheirMarginsStillHaveAPlot) {
    ChartModel m;
    // The outer margins of 8 on each side already need more than these 10 by 5 pixels. The plot
    // still keeps at least one pixel each way, and values can still be converted.
    const ChartLayout l(m, 10, 5, FixedTextMetrics());
    EXPECT_GE(l.plot().width(), 1);
    EXPECT_GE(l.plot().height(), 1);
    PixelPoint p;
    EXPECT_TRUE(l.valueToPixel(50, 50, p));
    const ChartLayout none(m, 0, 0, FixedTextMetrics());
    EXPECT_GE(none.plot().width(), 1);
}

} // namespace
} // namespace platform::chart
