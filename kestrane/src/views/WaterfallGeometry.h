#pragma once

#include "kestrane/src/views/GraphGrid.h"

#include <string>

namespace views {

// Where the spectrogram's pane puts its parts: the colour legend above, the time labels to the
// left, the frame, and the waterfall inside it; and how the waterfall's rows fill their window.
class WaterfallGeometry {
public:
    static constexpr int kRows = 1000;
    static constexpr int kLegendHeight = 12, kGap = 2, kLeft = 4, kRight = 4, kBottom = 4, kBorder = 1;
    static constexpr int kTimeLabelWidth = 50, kTimeLabelHeight = 28, kTriangle = 6;

    // The waterfall's place in a pane of this size.
    static GridRect PlotRect(GridSize pane);
    // The frame drawn around it.
    static GridRect FrameRect(GridSize pane);

    // How n held rows fill a window of height h: the newest `shown` rows, each `scale` pixels
    // high, from y0 down to the bottom; above y0 the background.
    struct RowPlan {
        double scale = 1.0;
        int shown = 0;
        int y0 = 0;
    };
    static RowPlan Rows(int held, int height);

    // Ages (in rows, negative) written beside the top, middle and bottom of the plot.
    struct TimeLabels {
        int top = 0, middle = 0, bottom = 0;
    };
    static TimeLabels Ages(int plotHeight);

    // The legend bar: a violet triangle, the bottom-level label, one cell per level step, the
    // top-level label and a white triangle, centred in the pane's width.
    struct Legend {
        GridRect lowTriangle, lowLabel, highLabel, highTriangle;
        int firstCellX = 0;
        int cellWidth = 0;
        int cells = 0; // top - bottom, at least 0
    };
    // Label widths are the texts' widths in pixels.
    static Legend LegendBar(int paneWidth, int lowTextWidth, int highTextWidth, int bottom, int top);
};

} // namespace views
