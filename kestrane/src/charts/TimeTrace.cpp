/*
 * Turns timed samples into line points with breaks and finds the point nearest to a cursor time.
 * Add refuses samples that do not move time forward, and PickPoint relies on rising x when it
 * stops at the first point at or after h.
 */
#include "kestrane/src/charts/TimeTrace.h"

#include "platform/chart/ChartTypes.h"

#include <algorithm>

namespace charts {

using platform::chart::isNoPoint;
using platform::chart::kNoPoint;

// The minimum of 1 avoids dividing by zero. Range 600 with period 20 keeps 600 * 2 / 20 = 60
// points.
TimeTrace::TimeTrace(int period, int range, int gapLimit)
    : period_(std::max(1, period)), capacity_(std::max(2, range * 2 / std::max(1, period))), gapLimit_(gapLimit)
{
}

void TimeTrace::Add(std::int64_t time, double value, std::int64_t initTime)
{
    const auto t = static_cast<double>(time);
    const double v = time < initTime ? kNoPoint : value;
    // A sample that is not newer than the last one (the same latest value read twice) adds nothing.
    if (!points_.empty() && t <= points_.back().x)
        return;
    if (points_.empty()) {
        points_.push_back({t - period_, v});
    } else if (const double last = points_.back().x; t - last > gapLimit_) {
        // With period 20 and limit 40, a sample at 160 after one at 100 adds a break at 101 and a
        // start at 140; a sample at 140 would just extend the line.
        points_.push_back({last + 1, kNoPoint});
        points_.push_back({t - period_, v});
    }
    points_.push_back({t, v});
    while (static_cast<int>(points_.size()) > capacity_)
        points_.pop_front();
}

bool TimeTrace::PickPoint(const std::deque<Point>& points, std::size_t n, double h, Point& out)
{
    const Point* before = nullptr;
    const Point* after = nullptr;
    for (std::size_t i = 0; i < std::min(n, points.size()); ++i) {
        const Point& p = points[i];
        if (isNoPoint(p.y))
            continue;
        if (p.x < h) {
            before = &p;
        } else {
            after = &p;
            break;
        }
    }
    // No point before h means no pick, even with a point exactly at h, and out is left as it was.
    if (!before)
        return false;
    if (!after)
        out = *before;
    else if (after->x != h && h - before->x < after->x - h)
        out = *before;
    else
        out = *after;
    return true;
}

} // namespace charts
