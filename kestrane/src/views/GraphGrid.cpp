/*
 * Computes the graph grid's geometry from its arguments alone, keeping no state between calls. The
 * arrangement comes from a fixed table; the content size functions decide when the grid must
 * outgrow the client, Place turns a graph's index into pixels, and HitTest leads from a cursor
 * point back to a graph and one of its sides.
 */
#include "kestrane/src/views/GraphGrid.h"

#include <algorithm>
#include <array>

namespace views {
namespace {

// columns x rows for 1..9 graphs.
constexpr std::array<std::array<int, 2>, 10> kShape = {
    {{0, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 2}, {3, 2}, {3, 2}, {3, 3}, {3, 3}, {3, 3}}};

} // namespace

GraphGrid::Metrics GraphGrid::MetricsFor(bool smallScreen, int hScrollBarHeight)
{
    Metrics m;
    m.margin = smallScreen ? 5 : 10;
    const int w0 = smallScreen ? 592 : 735, h0 = smallScreen ? 464 : 496;
    // Two cells and three margins fill the base size each way. On a normal screen with a 17 pixel
    // bar the cell is (735 - 30) / 2 = 352 by (496 - 30 - 17) / 2 = 224.
    m.minCell = {(w0 - 3 * m.margin) / 2, (h0 - 3 * m.margin - hScrollBarHeight) / 2};
    return m;
}

int GraphGrid::Columns(int n) { return n >= 1 && n <= kMaxGraphs ? kShape[static_cast<std::size_t>(n)][0] : 0; }
int GraphGrid::Rows(int n) { return n >= 1 && n <= kMaxGraphs ? kShape[static_cast<std::size_t>(n)][1] : 0; }

GridCell GraphGrid::Cell(int n, int i)
{
    if (n < 1 || n > kMaxGraphs || i < 0 || i >= n)
        return {};
    if (n == 3) // the first of three spans the top row
        return i == 0 ? GridCell{0, 0, 2, 1} : GridCell{1, i - 1, 1, 1};
    const int cols = Columns(n);
    // Cells fill row by row: with five graphs in three columns, i = 3 gives row 1, column 0.
    return GridCell{i / cols, i % cols, 1, 1};
}

GridSize GraphGrid::MinContentSize(int n, const Metrics& m)
{
    if (n <= 0)
        return {kEmptyWidth, kEmptyHeight};
    const int cols = Columns(std::min(n, kMaxGraphs)), rows = Rows(std::min(n, kMaxGraphs));
    return {2 * m.margin + cols * m.minCell.width + (cols - 1) * m.margin,
            2 * m.margin + rows * m.minCell.height + (rows - 1) * m.margin};
}

GridSize GraphGrid::ContentSize(int n, const Metrics& m, GridSize client, int hScrollBarHeight, int vScrollBarWidth)
{
    const GridSize min = MinContentSize(n, m);
    GridSize size = client;
    // Width goes first because its scroll bar takes height and can make that too small as well.
    // With a minimum of 734 x 478 and 17 pixel bars, a 700 x 490 client grows to width 734, drops
    // to height 473, and so ends at 734 x 478.
    if (client.width < min.width) {
        size.width = min.width;
        size.height -= hScrollBarHeight;
    }
    if (size.height < min.height) {
        size.height = min.height;
        size.width = std::max(size.width - vScrollBarWidth, min.width);
    }
    return size;
}

GridRect GraphGrid::Place(int n, int i, const Metrics& m, GridSize client, bool hScroll, bool vScroll, int scrollX,
                          int scrollY)
{
    const int cols = Columns(n), rows = Rows(n);
    if (cols == 0 || i < 0 || i >= n)
        return {};
    int cellW = (client.width - 2 * m.margin - (cols - 1) * m.margin) / cols;
    int cellH = (client.height - 2 * m.margin - (rows - 1) * m.margin) / rows;
    // A scrolling axis uses the minimum cell size that MinContentSize adds up, not a share of the
    // client.
    if (hScroll)
        cellW = m.minCell.width;
    if (vScroll)
        cellH = m.minCell.height;
    const GridCell c = Cell(n, i);
    const int x = m.margin + c.col * (cellW + m.margin) - scrollX;
    const int y = m.margin + c.row * (cellH + m.margin) - scrollY;
    // A spanning graph also covers the gaps between its cells: two of 352 with a margin of 10 make
    // 714.
    const int w = cellW * c.colSpan + (c.colSpan - 1) * m.margin;
    const int h = cellH * c.rowSpan + (c.rowSpan - 1) * m.margin;
    return {x, y, x + w, y + h};
}

DropTarget GraphGrid::HitTest(int x, int y, const std::vector<GridRect>& graphs, GridRect client, int margin)
{
    if (!client.contains(x, y))
        return {};
    const int n = static_cast<int>(graphs.size());
    if (n < 1 || n > kMaxGraphs)
        return {};
    const int half = margin / 2;
    const int lastRow = Cell(n, n - 1).row;
    for (int i = 0; i < n; ++i) {
        const GridCell c = Cell(n, i);
        GridRect r = graphs[static_cast<std::size_t>(i)];
        // Neighbours share the gap between them, half each, while outer edges take the full
        // margin, so a drop in a gap still finds a target.
        r.top -= c.row == 0 ? margin : half;
        r.bottom += c.row == lastRow ? margin : half;
        r.left -= c.col == 0 ? margin : half;
        // The last graph ends its row even when cells after it are empty.
        const bool rowEnds = i == n - 1 || Cell(n, i + 1).row != c.row;
        r.right += rowEnds ? margin : half;
        if (r.contains(x, y))
            return {i, x <= r.left + r.width() / 2};
    }
    return {};
}

int GraphGrid::InsertionBarX(GridRect target, bool before, GridRect client, int margin)
{
    // Centres the bar in the gap, so both sides of a gap agree: with margin 10, a right edge at
    // 362 and the next left edge at 372 both give 366.
    const int x = before ? target.left - margin / 2 - 1 : target.right + margin / 2 - 1;
    return std::min(std::max(x, client.left), client.right - 2);
}

} // namespace views
