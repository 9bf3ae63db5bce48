#pragma once

#include "platform/chart/ChartLayout.h"
#include "platform/chart/ChartTypes.h"

#include <vector>

namespace platform::chart {

class ChartModel;

// What lies under a pixel of a chart: an axis' label area, a data point (point, bar segment or pie
// slice), a line between points, or the bare plot. Indexes are the series and points as written.
class ChartHitTester {
public:
    // How near, in pixels, a point or a line must be to count as hit.
    static constexpr double kTolerance = 4;

    HitResult hitTest(const ChartModel& model, const ChartLayout& layout, double x, double y);

private:
    HitResult hitLines(const ChartModel& model, const ChartLayout& layout, double x, double y) const;
    HitResult hitBars(const ChartModel& model, const ChartLayout& layout, double x, double y);
    HitResult hitPie(const ChartModel& model, const ChartLayout& layout, double x, double y);
    static int nearestPosition(const ChartAxis& axis, double value);

    std::vector<BarSegment> bars_;
    std::vector<PieSlice> slices_;
};

} // namespace platform::chart
