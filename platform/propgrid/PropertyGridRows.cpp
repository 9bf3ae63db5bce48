/*
 * Flattens the expanded part of an item tree into a list and does the scrolling and keyboard
 * arithmetic on it. All rows share one height, so a row's place is its index times that height,
 * less the scroll offset. The list borrows its items: after the tree changes, Rebuild must run
 * before rows are looked up again.
 */
#include "platform/propgrid/PropertyGridRows.h"

#include "platform/propgrid/PropertyGridItem.h"

#include <algorithm>

namespace platform::propgrid {

void PropertyGridRows::Rebuild(const std::vector<std::unique_ptr<PropertyGridItem>>& topLevel) {
    rows_.clear();
    for (const auto& item : topLevel) Add(item.get());
}

void PropertyGridRows::Add(PropertyGridItem* item) {
    rows_.push_back(item);
    // Parents come before their children. Stopping here also leaves out expanded items below a
    // collapsed one, though they keep their own state.
    if (!item->IsExpanded()) return;
    for (const auto& child : item->GetChildren()) Add(child.get());
}

PropertyGridItem* PropertyGridRows::At(int row) const {
    return row >= 0 && row < Count() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

int PropertyGridRows::IndexOf(const PropertyGridItem* item) const {
    auto it = std::find(rows_.begin(), rows_.end(), item);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void PropertyGridRows::SetRowHeight(int height) {
    // At least 1, because the row lookups divide by it.
    rowHeight_ = std::max(height, 1);
}

int PropertyGridRows::MaxOffset(int viewportHeight) const {
    return std::max(0, ContentHeight() - std::max(viewportHeight, 0));
}

int PropertyGridRows::OffsetToShow(int row, int offset, int viewportHeight) const {
    if (row < 0 || row >= Count()) return offset;
    const int top = row * rowHeight_;
    const int bottom = top + rowHeight_;
    if (top < offset) return top;
    // Aligns the row's bottom with the viewport's: row 9 at height 20 in 150 pixels gives 200 -
    // 150 = 50. If the viewport is shorter than a row, the row's top wins.
    if (bottom > offset + viewportHeight) return std::min(std::max(0, bottom - viewportHeight), top);
    return offset;
}

int PropertyGridRows::RowAt(int y, int offset) const {
    const int content = y + offset;
    // Needed because division truncates toward zero: -5 / 20 is 0 and would hit the first row.
    if (content < 0) return -1;
    const int row = content / rowHeight_;
    return row < Count() ? row : -1;
}

void PropertyGridRows::RowsIn(int top, int bottom, int offset, int& first, int& last) const {
    first = std::max(0, (top + offset) / rowHeight_);
    // The bottom edge counts as touched: at height 20 and offset 0, a band from 0 to 20 gives rows
    // 0 and 1. With no rows, last is -1.
    last = std::min(Count() - 1, (std::max(bottom, top) + offset) / rowHeight_);
}

int PropertyGridRows::Next(int row) const {
    if (Count() == 0) return -1;
    return row < 0 ? 0 : std::min(row + 1, Count() - 1);
}

int PropertyGridRows::Previous(int row) const {
    if (Count() == 0) return -1;
    return row < 0 ? 0 : std::max(row - 1, 0);
}

int PropertyGridRows::PageDown(int row, int viewportHeight) const {
    if (Count() == 0) return -1;
    // One row less than fits, so a row of the old page stays in sight: 100 pixels at height 20
    // move by 4. The minimum of 1 keeps the key working in a tiny viewport.
    const int page = std::max(1, viewportHeight / rowHeight_ - 1);
    return std::min(std::max(row, 0) + page, Count() - 1);
}

int PropertyGridRows::PageUp(int row, int viewportHeight) const {
    if (Count() == 0) return -1;
    const int page = std::max(1, viewportHeight / rowHeight_ - 1);
    return std::max(std::max(row, 0) - page, 0);
}

} // namespace platform::propgrid
