#pragma once

#include <QStyledItemDelegate>

class DeviceListItemModel;

// Column 0 of the devices list in tree mode: indented by depth, a group with its expand box.
// Every cell gets the list's separator line along its bottom.
class DeviceNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIndent = 12;
    static constexpr int kBoxText = 14;

    DeviceNameDelegate(const DeviceListItemModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), model_(model) {}

    void SetTreeMode(bool tree) { tree_ = tree; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const DeviceListItemModel& model_;
    bool tree_ = true;
};
