#pragma once

#include "platform/chart/ChartAxis.h"
#include "platform/chart/ChartTypes.h"

#include <vector>

namespace platform::chart {

class ChartModel;
class TextMetrics;

// value -> pixel as pixel = value x scale + offset.
struct LinearMap {
    double scale = 1;
    double offset = 0;
    double map(double v) const { return v * scale + offset; }
    double unmap(double px) const { return (px - offset) / scale; }
};

// An axis label with where it stands: `at` is its pixel along the axis (x for the x axis, y for the
// value axis), `width` its text width.
struct PlacedLabel {
    AxisLabel label;
    double at = 0;
    double width = 0;
};

struct BarSegment {
    int series = 0;
    int point = 0;
    PixelRect rect;
};

// Angles in degrees, counter-clockwise from three o'clock; slices run clockwise from twelve o'clock,
// so spans are negative.
struct PieSlice {
    int point = 0;
    double startDegrees = 0;
    double spanDegrees = 0;
};

// Where everything of a chart stands for a control of a given size: the plot area, the axis
// mappings, the labels, the bars and the pie. Pure arithmetic, so it is tested without a display.
//
// Line charts map each axis linearly onto the plot. Bar charts divide the x range into categories of
// one step each: x value minimum + i x step stands at the centre of category i, where bar i and label i
// stand.
class ChartLayout {
public:
    static constexpr double kTickLength = 4;
    static constexpr double kMinorTickLength = 2;

    ChartLayout() = default;
    ChartLayout(const ChartModel& model, double width, double height, const TextMetrics& metrics);

    double width() const { return width_; }
    double height() const { return height_; }
    const PixelRect& plot() const { return plot_; }
    double margin(PlotPart part) const;
    bool margin(int part, double& out) const;
    ChartKind kind() const { return kind_; }
    double lineHeight() const { return lineHeight_; }
    double labelGap() const { return gap_; }

    const LinearMap& xMap() const { return xMap_; }
    const LinearMap& yMap() const { return yMap_; }
    // Values to pixels; false when either value is the no-point value. Values outside the axis
    // ranges map outside the plot.
    bool valueToPixel(double x, double y, PixelPoint& out) const;
    // Pixels to values; outside the plot area both values are kInvalidValue and the answer is false.
    bool pixelToValue(double px, double py, double& x, double& y) const;

    // Bar charts: number of categories, their width in pixels, the category under an x pixel (-1 outside).
    int categoryCount() const { return categories_; }
    double categoryWidth() const { return categoryWidth_; }
    int categoryAt(double px) const;
    // Bar width in pixels at the model's bar width per cent.
    double barWidth(const ChartModel& model) const;

    const std::vector<PlacedLabel>& xLabels() const { return xLabels_; }
    const std::vector<PlacedLabel>& yLabels() const { return yLabels_; }

    PixelPoint pieCentre() const { return pieCentre_; }
    double pieRadius() const { return pieRadius_; }

    // Bars and slices of the model's data as they stand in this layout (out is cleared first;
    // callers keep it to reuse its storage).
    void barSegments(const ChartModel& model, std::vector<BarSegment>& out) const;
    void pieSlices(const ChartModel& model, std::vector<PieSlice>& out) const;
    // The value from which bars grow.
    static double barBaseline(const ChartModel& model);

private:
    void placePlot(double left, double right, double top, double bottom);
    void placeAxes(const ChartModel& model, const TextMetrics& metrics);
    void placePie(const ChartModel& model, const TextMetrics& metrics);

    double width_ = 0;
    double height_ = 0;
    ChartKind kind_ = ChartKind::Lines;
    PixelRect plot_;
    double margins_[4] = {0, 0, 0, 0}; // left, right, top, bottom
    double lineHeight_ = 0;
    double gap_ = 0;
    LinearMap xMap_;
    LinearMap yMap_;
    double xLow_ = 0, xStep_ = 1;
    int categories_ = 0;
    double categoryWidth_ = 0;
    std::vector<PlacedLabel> xLabels_;
    std::vector<PlacedLabel> yLabels_;
    PixelPoint pieCentre_;
    double pieRadius_ = 0;
};

} // namespace platform::chart
