/*
 * Paints the cells of the devices list, drawing the name column of tree mode itself with indent,
 * expand box and elided text, and leaving other cells to the standard delegate. Each cell then
 * gets a grey line along its bottom edge.
 */
#include "kestrane/src/devices/DeviceNameDelegate.h"

#include "kestrane/src/devices/DeviceListItemModel.h"

#include <QPainter>

void DeviceNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const DeviceRow* row = model_.RowAt(index.row());
    // Own drawing needs the name column to be the first section; the placeholder has no row and
    // takes the standard path.
    if (!tree_ || index.column() != 0 || model_.ColumnId(0) != 0 || !row) {
        QStyledItemDelegate::paint(painter, option, index);
    } else {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        // The base class is not called here, so the background and the selection colour have to be
        // painted too.
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        const int depth = static_cast<int>(row->path.size());
        // Depth 1 starts at the left edge and depth 3 is moved in by two indents. A device has the
        // same depth as its group.
        int x = option.rect.left() + std::max(depth - 1, 0) * kIndent;
        if (row->IsDevice()) {
            x += 6;
        } else {
            // The expand box: a square with a minus (expanded) or a plus.
            const QRect box(x + 1, option.rect.center().y() - 4, 9, 9);
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawRect(box);
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
            // The vertical stroke turns the minus into a plus for a collapsed group.
            if (!row->expanded) painter->drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
        }
        const QRect text(x + kBoxText, option.rect.top(), option.rect.right() - x - kBoxText, option.rect.height());
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The text comes from the model, so a group's device count is included before it is cut to
        // the width.
        const QString shown = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }
    painter->save();
    painter->setPen(QColor(216, 216, 216));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}
