#include "kestrane/src/devices/DeviceTreeItemModel.h"

DeviceTreeItemModel::DeviceTreeItemModel(DeviceTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
    tree_.SetObserver(this);
}

DeviceTreeItemModel::~DeviceTreeItemModel() { tree_.SetObserver(nullptr); }

DeviceTreeNode* DeviceTreeItemModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<DeviceTreeNode*>(index.internalPointer()) : tree_.Root();
}

QModelIndex DeviceTreeItemModel::IndexOf(const DeviceTreeNode* node) const {
    if (!node || node == tree_.Root()) return {};
    return createIndex(node->Row(), 0, const_cast<DeviceTreeNode*>(node));
}

QModelIndex DeviceTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
    const DeviceTreeNode* p = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex DeviceTreeItemModel::parent(const QModelIndex& child) const {
    const DeviceTreeNode* node = NodeOf(child);
    return child.isValid() ? IndexOf(node->parent) : QModelIndex();
}

int DeviceTreeItemModel::rowCount(const QModelIndex& parent) const {
    return static_cast<int>(NodeOf(parent)->children.size());
}

int DeviceTreeItemModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DeviceTreeItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return QString::fromStdWString(NodeOf(index)->text);
}

void DeviceTreeItemModel::AboutToInsert(DeviceTreeNode* parent, int row) { beginInsertRows(IndexOf(parent), row, row); }
void DeviceTreeItemModel::Inserted() { endInsertRows(); }
void DeviceTreeItemModel::AboutToRemove(DeviceTreeNode* parent, int row) { beginRemoveRows(IndexOf(parent), row, row); }
void DeviceTreeItemModel::Removed() { endRemoveRows(); }

void DeviceTreeItemModel::Changed(DeviceTreeNode* node) {
    const QModelIndex i = IndexOf(node);
    emit dataChanged(i, i);
}

void DeviceTreeItemModel::ExpandedChanged(DeviceTreeNode* node) { emit expandRequested(IndexOf(node)); }
void DeviceTreeItemModel::AboutToReset() { beginResetModel(); }
void DeviceTreeItemModel::Reset() { endResetModel(); }
