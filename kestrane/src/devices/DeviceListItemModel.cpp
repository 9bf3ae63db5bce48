/*
 * Presents a DeviceListModel to Qt views as a flat table. The list's change notices arrive through
 * the Observer methods and are passed on as Qt's begin and end calls, while views pull texts,
 * alignment and headers through data() and headerData(). Sections map to column ids through
 * columns_, and the id, not the section, picks a text, an alignment or a title. The list must
 * outlive this object, since the destructor still calls it.
 */
#include "kestrane/src/devices/DeviceListItemModel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/uiutil/UiText.h"

namespace {

Qt::Alignment AlignmentOf(int id) {
    switch (id) {
    case 2: case 3: case 4: case 7: case 8: return Qt::AlignCenter;
    case 6: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

DeviceListItemModel::DeviceListItemModel(DeviceListModel& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    // The list has a single observer slot, so this replaces an observer set earlier.
    list_.SetObserver(this);
}

DeviceListItemModel::~DeviceListItemModel() { list_.SetObserver(nullptr); }

void DeviceListItemModel::SetColumns(std::vector<int> ids) {
    beginResetModel();
    columns_ = std::move(ids);
    endResetModel();
}

int DeviceListItemModel::ColumnId(int section) const {
    // An invalid QModelIndex has column -1 and so yields id -1, which data() answers with an empty
    // value.
    return section >= 0 && section < static_cast<int>(columns_.size()) ? columns_[static_cast<std::size_t>(section)] : -1;
}

int DeviceListItemModel::FindColumn(int id) const {
    for (int i = static_cast<int>(columns_.size()) - 1; i >= 0; --i) {
        if (columns_[static_cast<std::size_t>(i)] == id) return i;
    }
    return -1;
}

DeviceRow* DeviceListItemModel::RowAt(int row) const {
    if (list_.PlaceholderShown() || row < 0 || row >= list_.ItemCount()) return nullptr;
    return list_.Item(row);
}

int DeviceListItemModel::rowCount(const QModelIndex& parent) const {
    // Groups and devices are both plain rows of one flat list, even in tree mode, so no cell has
    // children.
    if (parent.isValid()) return 0;
    return list_.PlaceholderShown() ? 1 : list_.ItemCount();
}

int DeviceListItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DeviceListItemModel::data(const QModelIndex& index, int role) const {
    const int id = ColumnId(index.column());
    if (id < 0) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(id));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (list_.PlaceholderShown()) {
        return index.column() == 0 && role == Qt::DisplayRole ? QString::fromStdWString(LoadResString(devices::ids::kNoDevices))
                                                              : QVariant();
    }
    const DeviceRow* row = RowAt(index.row());
    if (!row) return {};
    if (!row->IsDevice()) {
        // A group shows text only in the column with id 0: path {A, B} with deviceCount 3 gives "B
        // [3]".
        if (id != 0) return {};
        const std::wstring name = row->path.empty() ? std::wstring() : row->path.back();
        return QString::fromStdWString(NormalizeSpaces(name) + L" [" + std::to_wstring(row->deviceCount) + L"]");
    }
    const std::wstring& text = row->texts[static_cast<std::size_t>(id)];
    return QString::fromStdWString(id == 0 && !list_.TreeMode() ? NormalizeSpaces(text) : text);
}

QVariant DeviceListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const int id = ColumnId(section);
    if (orientation != Qt::Horizontal || id < 0) return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdWString(LoadResString(devices::ids::kColumnTitle0 + static_cast<std::uint32_t>(id)));
    case Qt::ToolTipRole:
        return QString::fromStdWString(LoadResString(devices::ids::kColumnTip0 + static_cast<std::uint32_t>(id)));
    case kColumnIdRole:
        return id;
    default:
        return {};
    }
}

void DeviceListItemModel::AboutToReset() {
    // Only the outermost reset reaches Qt: a Clear() inside an open bulk load takes the depth from
    // 1 to 2 and back to 1, and endResetModel() waits for EndBulk().
    if (resetDepth_++ == 0) beginResetModel();
}

void DeviceListItemModel::Reset() {
    // A Reset() without its AboutToReset() is ignored, so the depth never drops below 0.
    if (resetDepth_ > 0 && --resetDepth_ == 0) endResetModel();
}

// Inside a reset (a full load) single changes are part of it.
void DeviceListItemModel::AboutToInsert(int index) {
    // The list calls this before it touches its items, as beginInsertRows() requires.
    if (resetDepth_ == 0) beginInsertRows({}, index, index);
}
void DeviceListItemModel::Inserted() {
    if (resetDepth_ == 0) endInsertRows();
}
void DeviceListItemModel::AboutToRemove(int index) {
    if (resetDepth_ == 0) beginRemoveRows({}, index, index);
}
void DeviceListItemModel::Removed() {
    if (resetDepth_ == 0) endRemoveRows();
}

void DeviceListItemModel::Changed(int index) {
    // Without columns the last section would be -1, which makes no valid index to report.
    if (resetDepth_ > 0 || columns_.empty()) return;
    emit dataChanged(this->index(index, 0), this->index(index, static_cast<int>(columns_.size()) - 1));
}
