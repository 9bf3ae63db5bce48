/*
 * Presents a flat table to Qt without storing cell contents: data maps the shown column to its
 * column id and asks the source afresh for each text, tooltip and background. SetItemCount and
 * SetColumns reset the model, while Refreshed only announces changed values. The source is called
 * without a test for empty, so it has to hold a callable.
 */
#include "kestrane/src/channels/ChannelsItemModel.h"

#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/core/ResourceText.h"

#include <QBrush>
#include <QColor>

ChannelsItemModel::ChannelsItemModel(CellSource source, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)) {}

void ChannelsItemModel::SetItemCount(int count) {
    beginResetModel();
    items_ = count;
    endResetModel();
}

void ChannelsItemModel::SetColumns(std::vector<int> ids) {
    beginResetModel();
    columns_ = std::move(ids);
    endResetModel();
}

void ChannelsItemModel::Refreshed() {
    // Unlike a reset, dataChanged lets an attached view keep its selection. The test avoids asking
    // for an index at row or column -1.
    if (items_ > 0 && !columns_.empty()) emit dataChanged(index(0, 0), index(items_ - 1, columnCount() - 1));
}

// Table cells have no children, so a valid parent has no rows.
int ChannelsItemModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : items_; }

int ChannelsItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ChannelsItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columnCount()) return {};
    bool noRow = false;
    const int id = columns_[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdWString(source_(index.row(), id, noRow).text);
    case Qt::ToolTipRole: {
        const std::wstring tip = source_(index.row(), id, noRow).tooltip;
        return tip.empty() ? QVariant() : QVariant(QString::fromStdWString(tip));
    }
    case Qt::BackgroundRole: {
        const ChannelCellInfo cell = source_(index.row(), id, noRow);
        // noRow is set by the source call above. Grey wins over the alert tints, but column id 0
        // and items without a channel are exempt from it.
        if (noRow && id != 0 && cell.channelId >= 0) return QBrush(QColor(245, 245, 245));
        if (cell.level == 2) return QBrush(QColor::fromRgb(ChannelCells::kHighTint));
        if (cell.level == 1) return QBrush(QColor::fromRgb(ChannelCells::kLowTint));
        return {};
    }
    case Qt::TextAlignmentRole: return Qt::AlignCenter;
    default: return {};
    }
}

QVariant ChannelsItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const int id = columns_[static_cast<std::size_t>(section)];
    // The id indexes two tables of 13 entries, so one outside 0 to 12 gets no header.
    if (id < 0 || id >= ChannelCells::kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromStdWString(LoadResString(channels::ids::kColumnTitles[id]));
    if (role == Qt::ToolTipRole) return QString::fromStdWString(LoadResString(channels::ids::kColumnTips[id]));
    return {};
}
