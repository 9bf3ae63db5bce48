#pragma once

#include "platform/chart/ChartLayout.h"
#include "platform/chart/ChartTypes.h"

#include <QColor>
#include <QPointF>

#include <vector>

class QPainter;

namespace platform::chart {

class ChartModel;

// Draws a chart model in a layout with QPainter, in the control's pixels. Keeps its scratch storage
// between paints, so a chart redrawn sweep after sweep does not allocate.
class ChartPainter {
public:
    static QColor qcolor(Colour c) { return QColor(c.r, c.g, c.b); }

    void paint(QPainter& painter, const ChartModel& model, const ChartLayout& layout);

private:
    void paintBands(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintGrid(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintLines(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintBars(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintPie(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintConstantLines(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintAxes(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintPointLabels(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintMessage(QPainter& p, const ChartModel& m, const ChartLayout& l);
    void paintAnnotations(QPainter& p, const ChartModel& m);

    std::vector<QPointF> run_;
    std::vector<BarSegment> bars_;
    std::vector<PieSlice> slices_;
};

} // namespace platform::chart
