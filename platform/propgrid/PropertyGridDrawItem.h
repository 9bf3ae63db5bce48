#pragma once

#include <QRect>

class QPainter;

namespace platform::propgrid {

class PropertyGridItem;

// What an owner that draws the rows itself gets with each row (code 6, lParam the record's
// address). The owner answers non-zero when it drew the row, 0 to leave it to the grid.
struct PropertyGridDrawItem {
    QPainter* painter;      // paints the grid view
    PropertyGridItem* item; // the row's item
    QRect rect;             // the row, in the grid view's pixels
    int divider;            // x of the line between caption and value
    bool selected;          // the row is the selected one
    bool focused;           // ... and the keyboard is in the grid
};

} // namespace platform::propgrid
