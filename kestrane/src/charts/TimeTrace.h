#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace charts {

// The points of one time-chart row: each sample draws as a step over its period, a silence longer
// than the gap limit breaks the line, samples from before the analysis started draw nothing, and the
// row keeps at most range x 2 / period points.
class TimeTrace {
public:
    struct Point {
        double x = 0; // seconds since 1970
        double y = 0; // 1e308: no point (a break)
    };

    // gapLimit: a sample more than this many seconds after the last point starts a new piece.
    TimeTrace(int period, int range, int gapLimit);
    // The duty-cycle rows break after two periods, the device rows after one and a half.
    static TimeTrace ForDuty(int period, int range) { return TimeTrace(period, range, 2 * period); }
    static TimeTrace ForDevices(int period, int range) { return TimeTrace(period, range, period + period / 2); }
    // The devices chart's statistics period: 20 s up to four hours, else 15 minutes.
    static int DevicePeriod(int range) { return range <= 14400 ? 20 : 900; }

    // A sample no newer than the last point is ignored.
    void Add(std::int64_t time, double value, std::int64_t initTime);
    void Clear() { points_.clear(); }
    const std::deque<Point>& Points() const { return points_; }
    int Capacity() const { return capacity_; }

    // The point a tooltip shows for a cursor time h among the first n points (breaks skipped): none
    // when no point lies before h; else the nearer of the last point before h and the first at or
    // after it (a tie goes to the later); the last point when all lie before h.
    static bool PickPoint(const std::deque<Point>& points, std::size_t n, double h, Point& out);

private:
    int period_;
    int capacity_;
    int gapLimit_;
    std::deque<Point> points_;
};

} // namespace charts
