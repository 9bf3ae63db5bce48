#pragma once

#include "kestrane/src/channels/ChannelCells.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

// The channels view's list as Qt asks for it: a fixed number of items (set at start and stop),
// the shown column ids, and each cell computed on demand.
class ChannelsItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The cell of (item, column id); noRow tells that the item has no summary.
    using CellSource = std::function<ChannelCellInfo(int item, int columnId, bool& noRow)>;

    explicit ChannelsItemModel(CellSource source, QObject* parent = nullptr);

    void SetItemCount(int count);
    void SetColumns(std::vector<int> ids);
    const std::vector<int>& Columns() const { return columns_; }
    // Everything shown may have changed.
    void Refreshed();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CellSource source_;
    int items_ = 0;
    std::vector<int> columns_;
};
