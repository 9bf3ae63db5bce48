#pragma once

#include <memory>
#include <vector>

namespace platform::propgrid {

class PropertyGridItem;

// The rows a grid shows: its top-level items and, below every expanded item, its children, in
// order; with the row height and the scroll offset it answers where a row is, which row a point
// hits and where the keyboard moves. No display needed.
class PropertyGridRows {
public:
    void Rebuild(const std::vector<std::unique_ptr<PropertyGridItem>>& topLevel);
    void Clear() { rows_.clear(); }

    int Count() const { return static_cast<int>(rows_.size()); }
    PropertyGridItem* At(int row) const;
    // -1 when the item has no row (a collapsed ancestor, or not in this grid).
    int IndexOf(const PropertyGridItem* item) const;

    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }
    int ContentHeight() const { return Count() * rowHeight_; }

    // Scrolling, in pixels from the top of the first row.
    int MaxOffset(int viewportHeight) const;
    // The offset that brings a row fully into view while moving as little as possible.
    int OffsetToShow(int row, int offset, int viewportHeight) const;

    // Top of a row in viewport pixels for a scroll offset.
    int RowTop(int row, int offset) const { return row * rowHeight_ - offset; }
    // The row under a viewport y, or -1 below the last row.
    int RowAt(int y, int offset) const;
    // The first and last row that a viewport band touches (last < first when none).
    void RowsIn(int top, int bottom, int offset, int& first, int& last) const;

    // Keyboard moves from a row (-1: none selected); each answers a row, or -1 when none exists.
    int Next(int row) const;
    int Previous(int row) const;
    int PageDown(int row, int viewportHeight) const;
    int PageUp(int row, int viewportHeight) const;
    int First() const { return Count() > 0 ? 0 : -1; }
    int Last() const { return Count() - 1; }

private:
    void Add(PropertyGridItem* item);

    std::vector<PropertyGridItem*> rows_;
    int rowHeight_ = 20;
};

} // namespace platform::propgrid
