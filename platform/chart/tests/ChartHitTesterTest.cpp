/*
 * Checks which part of a chart the hit tester names for a pixel, on line, bar and pie charts. The
 * pixels are computed from the same ChartLayout that is passed to the tester, so the expectations
 * don't depend on the actual margins. The line tests share a fixture; the bar and pie tests build
 * their own models.
 */
#include "platform/chart/ChartHitTester.h"

#include "platform/chart/ChartModel.h"
#include "platform/chart/tests/ChartTestSupport.h"

#include <gtest/gtest.h>

namespace platform::chart {
namespace {

using test::FixedTextMetrics;
using test::setRange;

// Two series with points at x 0, 2, 4, 6 and 8: series 0 runs at 10 with a gap at x 6, series 1 at
// 80. at() turns axis values into a pixel and hit() tests one; both lay the chart out anew, so a
// test may change the model between calls.
class LineHitTest : public ::testing::Test {
protected:
    void SetUp() override {
        setRange(m, AxisId::X, 0, 10, 1);
        setRange(m, AxisId::Value, 0, 100, 10);
        m.openDataSet(DataSet::Values, 2, 5);
        m.openDataSet(DataSet::XValues, 2, 5);
        const double xs[5] = {0, 2, 4, 6, 8};
        const double ys0[5] = {10, 10, 10, kNoPoint, 10};
        const double ys1[5] = {80, 80, 80, 80, 80};
        for (int p = 0; p < 5; ++p) {
            m.setXValue(0, p, xs[p]);
            m.setXValue(1, p, xs[p]);
            m.setValue(0, p, ys0[p]);
            m.setValue(1, p, ys1[p]);
        }
        // The values written above count only once their sets are closed, so both closes must come
        // before a layout is used.
        m.closeDataSet(kCloseXValues);
        m.closeDataSet(kCloseValues);
    }
    // Meant for values that can be mapped: the false that valueToPixel gives for kNoPoint is not
    // checked.
    PixelPoint at(double x, double y) {
        PixelPoint p;
        layout().valueToPixel(x, y, p);
        return p;
    }
    HitResult hit(PixelPoint p) { return tester.hitTest(m, layout(), p.x, p.y); }
    const ChartLayout& layout() {
        l = ChartLayout(m, 500, 300, FixedTextMetrics());
        return l;
    }

    ChartModel m;
    ChartLayout l;
    ChartHitTester tester;
};

TEST_F(LineHitTest, PointsLinesAndTheBarePlot) {
    // dx and dy are pixels added to the place of the axis values x and y. A Series hit names the
    // nearer end of the line piece: 2.8 is 0.8 from point 1 and 1.2 from point 2.
    const struct {
        double x, y, dx, dy;
        HitKind kind;
        int series, point;
    } cases[] = {
        {2, 10, 0, 0, HitKind::DataPoint, 0, 1},
        {2, 10, 3, -2, HitKind::DataPoint, 0, 1},  // within the tolerance
        {4, 80, 0, 0, HitKind::DataPoint, 1, 2},
        {2.8, 10, 0, 0, HitKind::Series, 0, 1},    // on the line, nearer point 1
        {3.4, 80, 0, 3, HitKind::Series, 1, 2},    // near the line, nearer point 2
        {5, 10, 0, 0, HitKind::PlotArea, -1, -1},  // across the gap no line is drawn
        {3, 50, 0, 0, HitKind::PlotArea, -1, -1},
    };
    for (const auto& c : cases) {
        PixelPoint p = at(c.x, c.y);
        p.x += c.dx;
        p.y += c.dy;
        const HitResult r = hit(p);
        EXPECT_EQ(r.kind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ(r.series, c.series) << c.x << "," << c.y;
        EXPECT_EQ(r.point, c.point) << c.x << "," << c.y;
    }
}

TEST_F(LineHitTest, HiddenSeriesAreNotHit) {
    m.setSeriesVisible(1, false);
    // Where the hidden series had a point the bare plot answers, while the other series can still
    // be hit at the same x.
    EXPECT_EQ(hit(at(4, 80)).kind, HitKind::PlotArea);
    EXPECT_EQ(hit(at(4, 10)).kind, HitKind::DataPoint);
}

TEST_F(LineHitTest, AxisAreasGiveTheNearestLabelPosition) {
    // layout() also fills l, which the calls below pass on directly. plot is a copy because at()
    // assigns l again.
    const PixelRect plot = layout().plot();
    HitResult r = tester.hitTest(m, l, at(3.4, 0).x, plot.bottom + 8);
    EXPECT_EQ(r.kind, HitKind::XAxis);
    EXPECT_EQ(r.point, 3);
    // Labels stand every 10, so 62 lies nearest to position 6, the label for 60.
    r = tester.hitTest(m, l, plot.left - 10, at(0, 62).y);
    EXPECT_EQ(r.kind, HitKind::ValueAxis);
    EXPECT_EQ(r.point, 6);
    // No axis stands on the right, and pixels outside the 500 by 300 chart hit nothing.
    EXPECT_EQ(tester.hitTest(m, l, plot.right + 6, plot.top + 10).kind, HitKind::None);
    EXPECT_EQ(tester.hitTest(m, l, -1, 10).kind, HitKind::None);
    EXPECT_EQ(tester.hitTest(m, l, 10, 301).kind, HitKind::None);
}

TEST(ChartHitTesterTest, BarsGiveSeriesAndCategory) {
    ChartModel m;
    m.setKind(ChartKind::Bars);
    // With C at 1 the bars are stacked: in category 2 series 0 covers 0 to 4 and series 1 covers 4
    // to 8, so the heights 2, 6 and 9 meet the first, the second and neither.
    m.setLayoutProperty(LayoutProperty::C, 1);
    setRange(m, AxisId::X, 0, 3, 1);
    setRange(m, AxisId::Value, 0, 10, 1);
    m.openDataSet(DataSet::Values, 2, 3);
    m.setValue(0, 2, 4);
    m.setValue(1, 2, 4);
    m.closeDataSet(kCloseValues);
    const ChartLayout l(m, 400, 300, FixedTextMetrics());
    ChartHitTester tester;
    const double x = l.xMap().map(2);

    HitResult r = tester.hitTest(m, l, x, l.yMap().map(2));
    EXPECT_EQ(r.kind, HitKind::DataPoint);
    EXPECT_EQ(r.series, 0);
    EXPECT_EQ(r.point, 2);
    r = tester.hitTest(m, l, x, l.yMap().map(6));
    EXPECT_EQ(r.series, 1);
    EXPECT_EQ(r.point, 2);
    r = tester.hitTest(m, l, x, l.yMap().map(9)); // above the bar: its category
    EXPECT_EQ(r.kind, HitKind::PlotArea);
    EXPECT_EQ(r.point, 2);
    // A category reaches half its width to each side of its centre, so 0.4 to the right still
    // belongs to category 1.
    r = tester.hitTest(m, l, l.xMap().map(1) + l.categoryWidth() * 0.4, l.plot().bottom + 6);
    EXPECT_EQ(r.kind, HitKind::XAxis);
    EXPECT_EQ(r.point, 1);
}

TEST(ChartHitTesterTest, PieSlicesByAngle) {
    ChartModel m;
    m.setKind(ChartKind::Pie);
    m.openDataSet(DataSet::Values, 1, 3);
    // The values add up to 4, so a value of 1 takes a quarter turn and a value of 2 half a turn.
    m.setValue(0, 0, 1); // twelve to three o'clock
    m.setValue(0, 1, 1); // three to six
    m.setValue(0, 2, 2); // six round to twelve
    m.closeDataSet(kCloseValues);
    const ChartLayout l(m, 300, 300, FixedTextMetrics());
    ChartHitTester tester;
    const PixelPoint c = l.pieCentre();
    // Half the radius in both directions lies about 0.71 radii from the centre, well inside the
    // pie.
    const double r = l.pieRadius() / 2;
    // Pixel y grows downwards, so {r, -r} is the upper right quarter. The border at twelve belongs
    // to the slice that starts there, not to the one that ends there.
    const struct {
        double dx, dy;
        HitKind kind;
        int point;
    } cases[] = {
        {r, -r, HitKind::DataPoint, 0},
        {r, r, HitKind::DataPoint, 1},
        {-r, r, HitKind::DataPoint, 2},
        {-r, -r, HitKind::DataPoint, 2},
        {0, -r, HitKind::DataPoint, 0}, // exactly at twelve
        {l.pieRadius() + 2, 0, HitKind::None, -1},
    };
    for (const auto& t : cases) {
        const HitResult h = tester.hitTest(m, l, c.x + t.dx, c.y + t.dy);
        EXPECT_EQ(h.kind, t.kind) << t.dx << "," << t.dy;
        EXPECT_EQ(h.point, t.point) << t.dx << "," << t.dy;
    }
}

} // namespace
} // namespace platform::chart
