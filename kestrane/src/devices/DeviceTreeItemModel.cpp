#include "kestrane/src/devices/DeviceTreeItemModel.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace {

// The state images: a security alert, a channel alert, both.
QPixmap StateImage(int image) {
    QPixmap pixmap(15, 15);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor security(40, 70, 170), channel(220, 60, 40);
    if (image == 3) {
        painter.setBrush(security);
        painter.drawPie(QRectF(2, 2, 11, 11), 90 * 16, 180 * 16);
        painter.setBrush(channel);
        painter.drawPie(QRectF(2, 2, 11, 11), 270 * 16, 180 * 16);
    } else {
        painter.setBrush(image == 1 ? security : channel);
        painter.drawEllipse(QRectF(2, 2, 11, 11));
    }
    return pixmap;
}

} // namespace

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
    if (!index.isValid()) return {};
    const DeviceTreeNode* node = NodeOf(index);
    if (role == Qt::DisplayRole) return QString::fromStdWString(node->text);
    if (!node->device || !marks_ || (role != Qt::BackgroundRole && role != Qt::ToolTipRole && role != Qt::DecorationRole)) {
        return {};
    }
    const DevicePaneAlert::Look look = marks_(*node->device);
    if (role == Qt::BackgroundRole && look.tint != 0) return QColor(QRgb(look.tint));
    if (role == Qt::ToolTipRole && !look.tip.empty()) return QString::fromStdWString(look.tip);
    if (role == Qt::DecorationRole && look.stateImage != 0) return StateImage(look.stateImage);
    return {};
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
