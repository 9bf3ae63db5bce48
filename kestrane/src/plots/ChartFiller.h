#pragma once

#include "platform/chart/ChartModel.h"

#include <string>
#include <vector>

class Sweep;

namespace plots {

// How the trace rows become the chart's series and how the axes are set (no display needed).
class ChartFiller {
public:
    struct Input {
        std::vector<const Sweep*> rows; // one per series; null: the row has no sweep
        int points = 0;                 // the settings' point count
        double start = 0;               // x of point 0
        double step = 0;                // x step per point
        bool binCentres = false;        // power-vs-frequency: points at bin centres, step = span / row points
        double span = 0;                // for binCentres
        double yMin = 0;                // values are clamped into the y axis
        double yMax = 0;
        double gapFrom = 1e300;         // values at or above it are no point (a missing sample)
    };

    // Hides the series of rows without a sweep; when any row has one, writes every row with a sweep
    // between one open and one close of the data (one redraw) and shows its series. Returns the
    // rows written.
    static std::vector<int> Fill(platform::chart::ChartModel& chart, const Input& in);

    // x from minimum to maximum (maximum + 1 when equal) in 10 divisions, no numbers on the axis.
    static void SetXAxis(platform::chart::ChartModel& chart, double minimum, double maximum);
    // y from bottom to top in 10 divisions.
    static void SetYAxis(platform::chart::ChartModel& chart, double bottom, double top);
    // Exactly three y labels: top (division 10), middle (5) and bottom (0).
    static void SetYLabels(platform::chart::ChartModel& chart, const std::wstring& top, const std::wstring& middle,
                           const std::wstring& bottom);
};

} // namespace plots
