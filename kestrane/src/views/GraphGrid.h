#pragma once

#include <vector>

namespace views {

// A rectangle in pixels; right and bottom are one past the last pixel.
struct GridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const GridRect&) const = default;
};

struct GridSize {
    int width = 0, height = 0;
    bool operator==(const GridSize&) const = default;
};

// Where graph i of a view of n graphs stands.
struct GridCell {
    int row = 0, col = 0, colSpan = 1, rowSpan = 1;
    bool operator==(const GridCell&) const = default;
};

// Where a dragged graph would land: before or after a target graph; target -1: nowhere.
struct DropTarget {
    int target = -1;
    bool before = false;
};

// The view's grid: the arrangement of one to nine graphs, the cell geometry, the smallest content
// that still shows every graph at its minimum size, and the drop target under the cursor.
class GraphGrid {
public:
    static constexpr int kMaxGraphs = 9;
    static constexpr int kEmptyWidth = 555, kEmptyHeight = 180;
    static constexpr int kParked = -10000; // x of graphs hidden while others are maximized

    struct Metrics {
        int margin = 10;        // margin and gap between cells
        GridSize minCell;       // smallest cell
    };
    // The view's constants on a small screen (work area at most 800 x 600) or a normal one; the
    // horizontal scroll bar's height enters the minimum cell height.
    static Metrics MetricsFor(bool smallScreen, int hScrollBarHeight);

    // Columns and rows for n graphs (n outside 1..9: 0 x 0).
    static int Columns(int n);
    static int Rows(int n);
    static GridCell Cell(int n, int i);

    static GridSize MinContentSize(int n, const Metrics& m);
    // The content size for a client: at least the minimum, the other side losing the scroll bar
    // that the growth brings.
    static GridSize ContentSize(int n, const Metrics& m, GridSize client, int hScrollBarHeight, int vScrollBarWidth);
    // The rectangle of graph i of n (scroll positions subtracted).
    static GridRect Place(int n, int i, const Metrics& m, GridSize client, bool hScroll, bool vScroll, int scrollX,
                          int scrollY);
    // The drop target for a point: graph rectangles in list order (view client coordinates).
    static DropTarget HitTest(int x, int y, const std::vector<GridRect>& graphs, GridRect client, int margin);
    // Left edge of the two-pixel insertion bar beside a target.
    static int InsertionBarX(GridRect target, bool before, GridRect client, int margin);
};

} // namespace views
