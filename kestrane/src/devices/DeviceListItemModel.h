#pragma once

#include "kestrane/src/devices/DeviceListModel.h"

#include <QAbstractTableModel>

#include <vector>

// The devices list's items as a Qt table for the view: one row per item, one column per shown
// column id; the placeholder text while the list holds only that. Follows the list's changes
// as they happen, so single inserts and removals keep the view's selection and scroll position.
class DeviceListItemModel : public QAbstractTableModel, public DeviceListModel::Observer {
    Q_OBJECT
public:
    // The column id of a header section.
    static constexpr int kColumnIdRole = Qt::UserRole + 1;

    explicit DeviceListItemModel(DeviceListModel& list, QObject* parent = nullptr);
    ~DeviceListItemModel() override;

    // The shown column ids, in section order.
    void SetColumns(std::vector<int> ids);
    const std::vector<int>& Columns() const { return columns_; }
    int ColumnId(int section) const;
    // The section showing that id, searched from the last; -1 when none.
    int FindColumn(int id) const;
    // The row of a list index, null for the placeholder.
    DeviceRow* RowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // --- DeviceListModel::Observer ---
    void AboutToReset() override;
    void Reset() override;
    void AboutToInsert(int index) override;
    void Inserted() override;
    void AboutToRemove(int index) override;
    void Removed() override;
    void Changed(int index) override;

private:
    DeviceListModel& list_;
    std::vector<int> columns_;
    int resetDepth_ = 0; // nested resets report once
};
