/*
 * Computes in the constructor where the plot, the axis labels and the pie stand, and answers later
 * queries from those stored numbers. For axis charts the labels are measured first, the margins
 * follow from them, placePlot fixes the plot, and only then are the pixel mappings and label
 * positions built, because each stage reads the one before. Bars and slices are worked out on
 * request from the model passed in. The stored mappings do not follow later changes of size or
 * axis range; those need a new layout.
 */
#include "platform/chart/ChartLayout.h"

#include "platform/chart/ChartModel.h"
#include "platform/chart/TextMetrics.h"

#include <algorithm>
#include <cmath>

namespace platform::chart {

ChartLayout::ChartLayout(const ChartModel& model, double width, double height, const TextMetrics& metrics)
    : width_(std::max(0.0, width)), height_(std::max(0.0, height)), kind_(model.kind()) {
    // The line height and gap must be set before placePie or placeAxes runs, as both take room for
    // them.
    lineHeight_ = metrics.lineHeight();
    gap_ = std::max(0, model.layoutProperty(LayoutProperty::B));
    if (kind_ == ChartKind::Pie)
        placePie(model, metrics);
    else
        placeAxes(model, metrics);
}

void ChartLayout::placePlot(double left, double right, double top, double bottom) {
    // However small the control, the plot keeps at least one pixel.
    plot_.left = std::min(left, std::max(0.0, width_ - 1));
    plot_.top = std::min(top, std::max(0.0, height_ - 1));
    // When the margins ask for more than there is, the right and bottom edges give way: width 50,
    // left 40 and right 30 make a plot from 40 to 41. The margins are then stored as they came
    // out, here 9 on the right and not 30.
    plot_.right = std::max(plot_.left + 1, width_ - right);
    plot_.bottom = std::max(plot_.top + 1, height_ - bottom);
    margins_[0] = plot_.left;
    margins_[1] = width_ - plot_.right;
    margins_[2] = plot_.top;
    margins_[3] = height_ - plot_.bottom;
}

void ChartLayout::placeAxes(const ChartModel& model, const TextMetrics& metrics) {
    const ChartAxis& xAxis = model.axis(AxisId::X);
    const ChartAxis& yAxis = model.axis(AxisId::Value);
    const double outer = std::max(0, model.layoutProperty(LayoutProperty::A));

    for (AxisLabel& l : yAxis.labels())
        yLabels_.push_back({std::move(l), 0, 0});
    for (AxisLabel& l : xAxis.labels())
        xLabels_.push_back({std::move(l), 0, 0});
    double widestY = 0;
    for (PlacedLabel& l : yLabels_) {
        l.width = metrics.textWidth(l.label.text);
        widestY = std::max(widestY, l.width);
    }
    for (PlacedLabel& l : xLabels_)
        l.width = metrics.textWidth(l.label.text);

    const double yTick = yAxis.tickMarks() ? kTickLength : 0;
    const double xTick = xAxis.tickMarks() ? kTickLength : 0;
    double left = outer + yTick + (yLabels_.empty() ? 0 : widestY + gap_);
    double right = outer;
    // Half a line leaves room for a value label centred on the plot's top edge.
    const double top = outer + (yLabels_.empty() ? 0 : lineHeight_ / 2);
    const double bottom = outer + xTick + (xLabels_.empty() ? 0 : lineHeight_ + gap_);
    if (kind_ == ChartKind::Lines && !xLabels_.empty()) {
        // Labels centred on the plot's edges must not be cut off.
        const PlacedLabel& first = xLabels_.front();
        const PlacedLabel& last = xLabels_.back();
        // Only a label at position 0 stands on the left edge. With outer 5 and a 60 pixel wide
        // label, left must be at least 35.
        if (first.label.position == 0)
            left = std::max(left, outer + first.width / 2);
        if (last.label.position == xAxis.divisionCount())
            right = std::max(right, outer + last.width / 2);
    }

    placePlot(left, right, top, bottom);

    xLow_ = xAxis.low();
    xStep_ = xAxis.effectiveStep();
    if (kind_ == ChartKind::Bars) {
        categories_ = std::max(1, xAxis.divisionCount());
        categoryWidth_ = plot_.width() / categories_;
        // Shifts the mapping by half a category so that values land on category centres. With the
        // plot starting at 50, categories 100 wide, low 1 and step 1, the scale is 100 and the
        // offset 50 + 50 - 100 = 0, so value 1 maps to 100, the middle of 50..150.
        xMap_.scale = categoryWidth_ / xStep_;
        xMap_.offset = plot_.left + categoryWidth_ / 2 - xLow_ * xMap_.scale;
    } else {
        xMap_.scale = plot_.width() / (xAxis.high() - xAxis.low());
        xMap_.offset = plot_.left - xAxis.low() * xMap_.scale;
    }
    // The scale is negative because pixels grow downwards: height 200, bottom 220 and a range of
    // 0..100 give scale -2 and offset 220, so 50 maps to 120. The axis must have high and low
    // apart, or this divides by zero.
    yMap_.scale = -plot_.height() / (yAxis.high() - yAxis.low());
    yMap_.offset = plot_.bottom - yAxis.low() * yMap_.scale;

    for (PlacedLabel& l : xLabels_)
        l.at = xMap_.map(l.label.value);
    for (PlacedLabel& l : yLabels_)
        l.at = yMap_.map(l.label.value);
    if (kind_ == ChartKind::Bars) {
        // Positions past the last category have no category to stand in.
        std::erase_if(xLabels_, [this](const PlacedLabel& l) { return l.label.position >= categories_; });
    }
}

void ChartLayout::placePie(const ChartModel& model, const TextMetrics& metrics) {
    const double outer = std::max(0, model.layoutProperty(LayoutProperty::A));
    placePlot(outer, outer, outer, outer);
    pieCentre_ = {(plot_.left + plot_.right) / 2, (plot_.top + plot_.bottom) / 2};
    double room = std::min(plot_.width(), plot_.height()) / 2 - gap_;
    if (model.hasPointLabels())
        room -= lineHeight_ + std::max(0, model.layoutProperty(LayoutProperty::E));
    // In a small control the gap and label room can exceed half the plot, so the radius is held at
    // 1 or more.
    pieRadius_ = std::max(1.0, room);
    (void)metrics;
}

double ChartLayout::margin(PlotPart part) const {
    switch (part) {
    case PlotPart::LeftMargin: return margins_[0];
    case PlotPart::RightMargin: return margins_[1];
    case PlotPart::TopMargin: return margins_[2];
    case PlotPart::BottomMargin: return margins_[3];
    }
    return 0;
}

// Accepts just the part numbers 0, 1, 6 and 7; for others out is left untouched.
bool ChartLayout::margin(int part, double& out) const {
    switch (part) {
    case 0: case 1: case 6: case 7:
        out = margin(static_cast<PlotPart>(part));
        return true;
    default:
        return false;
    }
}

bool ChartLayout::valueToPixel(double x, double y, PixelPoint& out) const {
    if (isNoPoint(x) || isNoPoint(y))
        return false;
    out = {xMap_.map(x), yMap_.map(y)};
    return true;
}

bool ChartLayout::pixelToValue(double px, double py, double& x, double& y) const {
    // A pie never sets the axis mappings, so they still hold scale 1 and offset 0 and would pass
    // pixels off as values.
    if (kind_ == ChartKind::Pie || !plot_.contains(px, py)) {
        x = y = kInvalidValue;
        return false;
    }
    x = xMap_.unmap(px);
    y = yMap_.unmap(py);
    return true;
}

int ChartLayout::categoryAt(double px) const {
    if (kind_ != ChartKind::Bars || px < plot_.left || px > plot_.right)
        return -1;
    // The right edge itself counts as inside: with four categories of 100 from 50, pixel 450 gives
    // 4, which the clamp brings back to 3.
    const int c = static_cast<int>(std::floor((px - plot_.left) / categoryWidth_));
    return std::clamp(c, 0, categories_ - 1);
}

double ChartLayout::barWidth(const ChartModel& model) const {
    return categoryWidth_ * model.barWidthPercent() / 100;
}

double ChartLayout::barBaseline(const ChartModel& model) {
    const ChartAxis& y = model.axis(AxisId::Value);
    // Zero is pulled into the axis range: on 20..80 bars grow from 20, on -50..-10 from -10.
    if (y.barsFromZero())
        return std::clamp(0.0, y.low(), y.high());
    return y.low();
}

void ChartLayout::barSegments(const ChartModel& model, std::vector<BarSegment>& out) const {
    out.clear();
    if (kind_ != ChartKind::Bars)
        return;
    const int points = std::min(model.pointCount(), categories_);
    const int series = model.seriesCount();
    int shown = 0;
    for (int s = 0; s < series; ++s)
        shown += model.isSeriesVisible(s) ? 1 : 0;
    if (shown == 0)
        return;
    const double base = barBaseline(model);
    const double width = barWidth(model);
    const bool stacked = model.stacked();
    // Side by side, the visible series share the bar width, so 60 pixels and three series give 20
    // each; stacked segments take all 60.
    const double sub = stacked ? width : width / shown;
    auto addSegment = [&](int s, int p, double left, double from, double to) {
        double y0 = yMap_.map(from);
        double y1 = yMap_.map(to);
        // Growing upwards means a smaller pixel y, so the ends may arrive reversed. After clipping
        // to the plot, a segment with no height left is dropped.
        if (y0 > y1)
            std::swap(y0, y1);
        y0 = std::max(y0, plot_.top);
        y1 = std::min(y1, plot_.bottom);
        if (y1 <= y0)
            return;
        out.push_back({s, p, PixelRect{left, y0, left + sub, y1}});
    };
    for (int p = 0; p < points; ++p) {
        const double centre = xMap_.map(xLow_ + p * xStep_);
        const double left = centre - width / 2;
        double up = base;
        double down = base;
        int slot = 0;
        for (int s = 0; s < series; ++s) {
            if (!model.isSeriesVisible(s))
                continue;
            const double v = model.value(s, p);
            const double x = stacked ? left : left + slot * sub;
            // The slot is used up before the value is checked, so a missing or zero value leaves a
            // gap and the other series keep their places.
            ++slot;
            if (isNoPoint(v) || v == 0)
                continue;
            if (!stacked) {
                addSegment(s, p, x, base, v);
            } else if (v > 0) {
                // Positive and negative values pile up separately from the base: from 0, the
                // values 3, -2 and 4 give 0..3, 0..-2 and 3..7.
                addSegment(s, p, x, up, up + v);
                up += v;
            } else {
                addSegment(s, p, x, down, down + v);
                down += v;
            }
        }
    }
}

void ChartLayout::pieSlices(const ChartModel& model, std::vector<PieSlice>& out) const {
    out.clear();
    if (kind_ != ChartKind::Pie || model.seriesCount() < 1 || !model.isSeriesVisible(0))
        return;
    double total = 0;
    for (int p = 0; p < model.pointCount(); ++p) {
        const double v = model.value(0, p);
        if (!isNoPoint(v) && v > 0)
            total += v;
    }
    // Also guards the division below, as with no positive value there is nothing to share out.
    if (!(total > 0))
        return;
    double angle = 90;
    for (int p = 0; p < model.pointCount(); ++p) {
        const double v = model.value(0, p);
        if (isNoPoint(v) || !(v > 0))
            continue;
        // Each slice starts where the last one ended: values 1 and 3 start at 90 and 0 degrees
        // with spans of -90 and -270.
        const double span = -360 * v / total;
        out.push_back({p, angle, span});
        angle += span;
    }
}

} // namespace platform::chart
