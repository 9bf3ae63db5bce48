/*
 * Turns a pixel into a HitResult using the rectangles and mappings that ChartLayout computes.
 * hitTest drops pixels outside the control, hands pies to hitPie, sends pixels inside the plot to
 * hitBars or hitLines, then checks the strips below and left of the plot. Bars and slices are
 * fetched from the layout again for each query into member vectors that keep their storage, so one
 * tester must not serve two threads at once.
 */
#include "platform/chart/ChartHitTester.h"

#include "platform/chart/ChartModel.h"

#include <algorithm>
#include <cmath>

namespace platform::chart {

namespace {

// Projects the point onto the segment's line and clamps t to 0..1, so beyond an end the distance
// is to that end. For (0,0)-(10,0), point (5,3) gives 9, while (14,3) has t cut from 1.4 to 1 and
// gives 16 + 9 = 25. Coinciding ends take t = 0 instead of dividing by zero.
double squaredDistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = ax + t * dx - px;
    const double cy = ay + t * dy - py;
    return cx * cx + cy * cy;
}

} // namespace

// Rounds to the nearest division and clamps to the axis: with low 0, step 10 and five divisions,
// 26 gives 3 and 70 gives 5.
int ChartHitTester::nearestPosition(const ChartAxis& axis, double value) {
    const double n = std::round((value - axis.low()) / axis.effectiveStep());
    return static_cast<int>(std::clamp(n, 0.0, static_cast<double>(axis.divisionCount())));
}

HitResult ChartHitTester::hitTest(const ChartModel& model, const ChartLayout& layout, double x, double y) {
    if (x < 0 || y < 0 || x > layout.width() || y > layout.height())
        return {};
    if (layout.kind() == ChartKind::Pie)
        return hitPie(model, layout, x, y);

    const PixelRect& plot = layout.plot();
    if (plot.contains(x, y))
        return layout.kind() == ChartKind::Bars ? hitBars(model, layout, x, y) : hitLines(model, layout, x, y);

    if (y > plot.bottom && x >= plot.left - kTolerance && x <= plot.right + kTolerance) {
        // The strip reaches kTolerance past both plot edges, where categoryAt would answer -1, so
        // x is clamped first.
        if (layout.kind() == ChartKind::Bars)
            return {HitKind::XAxis, -1, layout.categoryAt(std::clamp(x, plot.left, plot.right))};
        return {HitKind::XAxis, -1, nearestPosition(model.axis(AxisId::X), layout.xMap().unmap(x))};
    }
    if (x < plot.left && y >= plot.top - kTolerance && y <= plot.bottom + kTolerance)
        return {HitKind::ValueAxis, -1, nearestPosition(model.axis(AxisId::Value), layout.yMap().unmap(y))};
    return {};
}

HitResult ChartHitTester::hitLines(const ChartModel& model, const ChartLayout& layout, double x, double y) const {
    const LinearMap& xm = layout.xMap();
    const LinearMap& ym = layout.yMap();
    const double tol2 = kTolerance * kTolerance;
    HitResult best{HitKind::PlotArea, -1, -1};
    // Both limits start at the squared tolerance and shrink with each closer find; the <= tests
    // let a later series or point win a tie.
    double bestPoint = tol2;
    double bestLine = tol2;
    HitResult onLine;
    for (int s = 0; s < model.seriesCount(); ++s) {
        if (!model.isSeriesVisible(s))
            continue;
        bool havePrevious = false;
        double ax = 0, ay = 0;
        for (int p = 0; p < model.pointCount(); ++p) {
            const double xv = model.xValue(s, p);
            const double yv = model.value(s, p);
            if (isNoPoint(xv) || isNoPoint(yv)) {
                // A missing point breaks the line, so no segment is tested across the gap.
                havePrevious = false;
                continue;
            }
            const double px = xm.map(xv);
            const double py = ym.map(yv);
            const double d2 = (px - x) * (px - x) + (py - y) * (py - y);
            if (d2 <= bestPoint) {
                bestPoint = d2;
                best = {HitKind::DataPoint, s, p};
            }
            if (havePrevious) {
                const double l2 = squaredDistanceToSegment(x, y, ax, ay, px, py);
                if (l2 <= bestLine) {
                    bestLine = l2;
                    const double toPrevious = (ax - x) * (ax - x) + (ay - y) * (ay - y);
                    onLine = {HitKind::Series, s, toPrevious < d2 ? p - 1 : p};
                }
            }
            ax = px;
            ay = py;
            havePrevious = true;
        }
    }
    // A point within tolerance wins even when a line is nearer; otherwise the lines running into
    // it would hide it.
    if (best.kind == HitKind::DataPoint)
        return best;
    if (onLine.kind == HitKind::Series)
        return onLine;
    return best;
}

HitResult ChartHitTester::hitBars(const ChartModel& model, const ChartLayout& layout, double x, double y) {
    layout.barSegments(model, bars_);
    for (const BarSegment& b : bars_)
        if (b.rect.contains(x, y))
            return {HitKind::DataPoint, b.series, b.point};
    return {HitKind::PlotArea, -1, layout.categoryAt(x)};
}

HitResult ChartHitTester::hitPie(const ChartModel& model, const ChartLayout& layout, double x, double y) {
    const double dx = x - layout.pieCentre().x;
    // Pixel y grows downwards while atan2 needs it upwards, hence the reversed difference.
    const double dy = layout.pieCentre().y - y;
    if (dx * dx + dy * dy > layout.pieRadius() * layout.pieRadius())
        return {};
    layout.pieSlices(model, slices_);
    // Clockwise from twelve o'clock, as the slices are laid out.
    double angle = 90 - std::atan2(dy, dx) * 180 / M_PI;
    angle = std::fmod(angle + 720, 360);
    // Values 1 and 3 give the ranges 0..90 and 90..360; being half-open, they leave a shared edge
    // to the later slice.
    for (const PieSlice& s : slices_) {
        const double from = 90 - s.startDegrees;
        const double to = from - s.spanDegrees;
        if (angle >= from && angle < to)
            return {HitKind::DataPoint, 0, s.point};
    }
    if (!slices_.empty())
        return {HitKind::DataPoint, 0, slices_.back().point}; // the closing edge at 360 degrees
    return {HitKind::PlotArea, -1, -1};
}

} // namespace platform::chart
