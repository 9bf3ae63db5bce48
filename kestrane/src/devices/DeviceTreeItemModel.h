#pragma once

#include "kestrane/src/devices/DevicePaneAlert.h"
#include "kestrane/src/devices/DeviceTree.h"

#include <QAbstractItemModel>

#include <functional>

// The device pane's tree as a Qt model: nodes are the indices' internal pointers; the tree's
// changes reach the view as they happen. Expanding is the view's: ExpandRequested asks for it.
class DeviceTreeItemModel : public QAbstractItemModel, public DeviceTree::Observer {
    Q_OBJECT
public:
    explicit DeviceTreeItemModel(DeviceTree& tree, QObject* parent = nullptr);
    ~DeviceTreeItemModel() override;

    // How a device's node is marked (tint, tip, state image); unset: no marks.
    using Marks = std::function<DevicePaneAlert::Look(const DisplayDevice& device)>;
    void SetMarks(Marks marks) { marks_ = std::move(marks); }

    DeviceTreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const DeviceTreeNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // --- DeviceTree::Observer ---
    void AboutToInsert(DeviceTreeNode* parent, int row) override;
    void Inserted() override;
    void AboutToRemove(DeviceTreeNode* parent, int row) override;
    void Removed() override;
    void Changed(DeviceTreeNode* node) override;
    void ExpandedChanged(DeviceTreeNode* node) override;
    void AboutToReset() override;
    void Reset() override;

signals:
    void expandRequested(const QModelIndex& index);

private:
    DeviceTree& tree_;
    Marks marks_;
};
