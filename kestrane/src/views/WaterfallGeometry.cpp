/*
 * Pure integer layout for the spectrogram pane: it takes sizes, text widths and level limits, and
 * returns rectangles and row plans without drawing or keeping state. Plot and frame share the same
 * margins, and rows and ages share the kRows limit.
 */
#include "kestrane/src/views/WaterfallGeometry.h"

#include <algorithm>
#include <cmath>

namespace views {

GridRect WaterfallGeometry::PlotRect(GridSize pane)
{
    return {kLeft + kTimeLabelWidth + kBorder, kLegendHeight + 2 * kGap + kBorder, pane.width - kRight - kBorder,
            pane.height - kBottom - kBorder};
}

// PlotRect is this rectangle shrunk by kBorder on each side, so the two must change together.
GridRect WaterfallGeometry::FrameRect(GridSize pane)
{
    return {kLeft + kTimeLabelWidth, kLegendHeight + 2 * kGap, pane.width - kRight, pane.height - kBottom};
}

WaterfallGeometry::RowPlan WaterfallGeometry::Rows(int held, int height)
{
    RowPlan p;
    held = std::clamp(held, 0, kRows);
    height = std::max(height, 0);
    // Rows stretch only above kRows: height 1500 with 400 held gives scale 1.5 and y0 = 900.
    p.scale = height > kRows ? static_cast<double>(height) / kRows : 1.0;
    p.shown = height <= kRows ? std::min(held, height) : held;
    p.y0 = std::max(0, height - static_cast<int>(std::lround(p.shown * p.scale)));
    return p;
}

WaterfallGeometry::TimeLabels WaterfallGeometry::Ages(int plotHeight)
{
    const int h = std::clamp(plotHeight, 0, kRows);
    return {-h, -h / 2, 0};
}

WaterfallGeometry::Legend WaterfallGeometry::LegendBar(int paneWidth, int lowTextWidth, int highTextWidth, int bottom,
                                                       int top)
{
    Legend l;
    const int span = paneWidth - kLeft - kRight;
    const int wl = lowTextWidth + 4, wh = highTextWidth + 4;
    const int extra = wl + wh + 2 * kTriangle;
    l.cells = std::max(0, top - bottom);
    // Whole pixels only: span 400, extra 80 and 100 cells give 3. No cells means width 0, which
    // also avoids dividing by zero.
    l.cellWidth = l.cells > 0 ? std::max(0, (span - extra) / l.cells) : 0;
    const int x0 = std::max(kLeft, kLeft + (span - (l.cellWidth * (l.cells + 1) + extra)) / 2);
    const int y = kGap, bottomY = kGap + kLegendHeight;
    l.lowTriangle = {x0, y, x0 + kTriangle, bottomY};
    l.lowLabel = {x0 + kTriangle, y, x0 + kTriangle + wl, bottomY};
    l.firstCellX = l.lowLabel.right;
    const int cellsEnd = l.firstCellX + l.cells * l.cellWidth;
    l.highLabel = {cellsEnd, y, cellsEnd + wh, bottomY};
    l.highTriangle = {l.highLabel.right, y, l.highLabel.right + kTriangle, bottomY};
    return l;
}

} // namespace views
