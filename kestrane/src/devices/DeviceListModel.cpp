/*
 * Keeps the devices list: rows_ and groups_ own the device and group rows, and items_ points at
 * those now shown, in CompareRows() order. A record enters through OnDeviceRecord(), is filtered,
 * filled into a row and then updates, moves or adds one; in tree mode group rows come and go with
 * their devices. Outside a bulk load items_ has to stay sorted, because inserting uses a binary
 * search. Single changes go through InsertItem() and RemoveItem(), wholesale ones are framed by
 * AboutToReset() and Reset(), so an observer can follow both.
 */
#include "kestrane/src/devices/DeviceListModel.h"

#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/uiutil/UiText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/NetworkDevice.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

// Durations are rounded down to a multiple of this, so they advance in steps.
constexpr std::int64_t kDurationStep = 15;

// Compares character by character in lower case; when one text is the start of the other, the
// shorter goes first, so "ab" comes before "ABC".
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wint_t x = std::towlower(static_cast<wint_t>(a[i])), y = std::towlower(static_cast<wint_t>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T> int Compare(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

} // namespace

DeviceListModel::DeviceListModel(const DeviceSources& sources, const CDevicesViewSettings& settings)
    : sources_(sources), settings_(settings), filler_(sources) {}

DeviceListModel::~DeviceListModel() = default;

void DeviceListModel::SetMode(int mode) {
    // Rows are filled and linked differently in the two modes, so none are carried over and the
    // caller has to load the devices again. A value other than kListMode selects tree mode.
    Clear();
    mode_ = mode == kListMode ? kListMode : kTreeMode;
}

void DeviceListModel::BeginBulk() {
    // This notice stays open until EndBulk() sends the matching Reset(), so the two calls must be
    // paired.
    if (observer_) observer_->AboutToReset();
    items_.clear();
    placeholder_ = false;
    bulk_ = true;
}

void DeviceListModel::EndBulk() {
    bulk_ = false;
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const DeviceRow* a, const DeviceRow* b) { return CompareRows(*a, *b) < 0; });
    if (observer_) observer_->Reset();
}

void DeviceListModel::Clear() {
    // Announced first, because the rows an observer may have looked up are destroyed before
    // Reset().
    if (observer_) observer_->AboutToReset();
    items_.clear();
    rows_.clear();
    groups_.clear();
    placeholder_ = false;
    if (observer_) observer_->Reset();
}

void DeviceListModel::ShowPlaceholderIfEmpty() {
    if (!items_.empty() || placeholder_) return;
    if (observer_) observer_->AboutToReset();
    placeholder_ = true;
    if (observer_) observer_->Reset();
}

// A device with a nonzero status passes the age test at once; one with status 0 passes only while
// an age filter is set and not exceeded. With age 300, a statusTime 300 back is still shown and
// 301 is not. Unless all channels are chosen, at least one of the record's channels must then be
// in the filter, so a record without channels is hidden.
bool DeviceListModel::IsShown(const NetworkDevice& record) const {
    const int age = settings_.GetAgeFilter();
    bool shown = record.status != 0 || (age > 0 && sources_.Now() - record.statusTime <= age);
    if (!shown || settings_.IsAllChannels()) return shown;
    // Caps the count so that the loop stays within the record's channel array.
    const int count = std::min(record.channelCount, NetworkDevice::kMaxChannels);
    for (int i = 0; i < count; ++i) {
        if (settings_.IsChannelInFilter(record.channels[i])) return true;
    }
    return false;
}

void DeviceListModel::OnDeviceRecord(std::unique_ptr<NetworkDevice> record, int kind) {
    if (!record) return;
    if (placeholder_) {
        // The placeholder counts as a row for the view but is not in items_, so it goes in a reset
        // of its own before single inserts are announced.
        if (observer_) observer_->AboutToReset();
        placeholder_ = false;
        if (observer_) observer_->Reset();
    }
    // Taken now because the record is moved away into Fill() below.
    const std::uint64_t id = record->uniqueId();
    const auto existing = rows_.find(id);
    if (!IsShown(*record)) {
        if (existing != rows_.end()) RemoveRow(existing->second.get());
        return;
    }
    auto fresh = std::make_unique<DeviceRow>();
    filler_.Fill(*fresh, std::move(record), kind, TreeMode());
    if (existing != rows_.end()) {
        DeviceRow* row = existing->second.get();
        // A row can be refreshed in place only while it stays in the same group. With a new path
        // it is taken out under its old path and added again, so that the counts of both groups
        // stay right.
        if (!TreeMode() || row->PathKey() == fresh->PathKey()) {
            row->TakeFilled(*fresh);
            UpdateRow(row);
            return;
        }
        RemoveRow(row);
    }
    Filled(std::move(fresh));
}

void DeviceListModel::Filled(std::unique_ptr<DeviceRow> fresh) {
    DeviceRow* row = fresh.get();
    // The map takes ownership first; the tree and items_ keep only the raw pointer. The groups
    // come next, since InsertRow() asks them whether the row is visible.
    rows_[row->record->uniqueId()] = std::move(fresh);
    if (TreeMode()) AddToTree(row);
    InsertRow(row);
}

int DeviceListModel::Age() {
    const int age = settings_.GetAgeFilter();
    // Without an age filter there is no limit to apply, and IsShown() already turns away records
    // with status 0.
    if (age <= 0) return 0;
    const std::int64_t now = sources_.Now();
    // Collected first, because RemoveRow() erases from rows_ and would invalidate the iterator of
    // this loop.
    std::vector<DeviceRow*> old;
    for (const auto& [id, row] : rows_) {
        if (row->record->status == 0 && now - row->record->statusTime > age) old.push_back(row.get());
    }
    for (auto it = old.rbegin(); it != old.rend(); ++it) RemoveRow(*it);
    return static_cast<int>(old.size());
}

bool DeviceListModel::UpdateDurations() {
    const std::int64_t now = sources_.Now();
    bool any = false;
    for (DeviceRow* row : items_) {
        if (!row->IsDevice() || row->record->status != 1) continue;
        // Integer division drops the remainder: 100 seconds give 100 / 15 * 15 = 90.
        row->duration = (now - row->record->firstSeen) / kDurationStep * kDurationStep;
        filler_.FillTimes(*row);
        any = true;
    }
    // The duration may be a sort key, and many rows changed at once, so one full sort replaces
    // single moves.
    if (any) Sort();
    return any;
}

void DeviceListModel::ReformatFirstSeen() {
    for (auto& [id, row] : rows_) {
        const std::int32_t firstSeen = row->record->firstSeen;
        // A first-seen time of 0 gives an empty cell. No sort is needed, as column 6 is ordered by
        // the number and not by this text.
        row->texts[6] = firstSeen != 0 ? sources_.FormatDate(firstSeen) : std::wstring();
        ChangedRow(row.get());
    }
}

bool DeviceListModel::SetNetworkCategory(std::uint64_t id, int category) {
    DeviceRow* row = FindDevice(id);
    // The kind is tested before the cast, which is unchecked and fits only a network's record.
    if (!row || row->kind != 0 || static_cast<const Bss&>(*row->record).capFlag1 != 0 ||
        row->record->getCategoryId() == -2) {
        return false;
    }
    row->record->setCategoryId(category);
    const std::wstring name = sources_.GetCategoryName(category);
    if (!TreeMode()) {
        row->texts[11] = name;
        UpdateRow(row);
        return true;
    }
    const int index = IndexOf(row);
    // Has to run while row->path still names the old group, since the parent is found through the
    // path.
    RemoveFromTree(row);
    // Looked up again, because removing emptied groups above the row may have shifted its index.
    if (index >= 0) RemoveItem(IndexOf(row));
    row->path = {name};
    AddToTree(row);
    InsertRow(row);
    return true;
}

int DeviceListModel::IndexOf(const DeviceRow* row) const {
    const auto it = std::find(items_.begin(), items_.end(), row);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

DeviceRow* DeviceListModel::FindDevice(std::uint64_t id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.get();
}

// ---- tree ----

DeviceRow* DeviceListModel::GroupOf(const std::vector<std::wstring>& path) {
    std::wstring key;
    for (const std::wstring& element : path) key += element + L"/";
    // The key joins the path, so {A, B} becomes "A/B/". A missing group is created here, expanded
    // and not yet linked to a parent; AddToTree() links it with its first child.
    auto& slot = groups_[key];
    if (!slot) {
        slot = std::make_unique<DeviceRow>();
        slot->path = path;
        slot->expanded = true;
    }
    return slot.get();
}

// A device's path is that of its group, while a group's path ends with its own name. So a device
// with path {A, B} and a group {A, B, C} both have the group {A, B} as parent, and a group {A} has
// none.
DeviceRow* DeviceListModel::ParentOf(const DeviceRow& row) {
    if (row.IsDevice()) return row.path.empty() ? nullptr : GroupOf(row.path);
    if (row.path.size() < 2) return nullptr;
    return GroupOf(std::vector<std::wstring>(row.path.begin(), row.path.end() - 1));
}

// Walks up the parents: one collapsed group at any level hides everything below it.
bool DeviceListModel::IsVisible(const DeviceRow& row) {
    if (!TreeMode() || row.IsTopGroup()) return true;
    const DeviceRow* parent = ParentOf(row);
    if (!parent) return true;
    return parent->expanded && IsVisible(*parent);
}

void DeviceListModel::AddToTree(DeviceRow* row) {
    DeviceRow* parent = ParentOf(*row);
    if (!parent) return;
    if (row->IsDevice()) {
        // A device counts in each group above it: path {A, B} adds one to {A, B} and then to {A}.
        // Groups linked by the recursion below skip this, so nothing is counted twice.
        for (std::size_t n = row->path.size(); n > 0; --n) {
            DeviceRow* group = GroupOf(std::vector<std::wstring>(row->path.begin(), row->path.begin() + n));
            group->deviceCount += 1;
            ChangedRow(group);
        }
    }
    parent->children.push_back(row);
    // The first child brings the group itself into the list. Its own parents are linked before it
    // is inserted, because its visibility depends on them.
    if (parent->children.size() == 1) {
        if (!parent->IsTopGroup()) AddToTree(parent);
        InsertRow(parent);
    } else {
        ChangedRow(parent);
    }
}

// Undoes AddToTree() for a row but leaves the row's own item to the caller. Groups that lose their
// last child are dropped upwards along the path.
void DeviceListModel::RemoveFromTree(DeviceRow* row) {
    DeviceRow* parent = ParentOf(*row);
    if (!parent) return;
    if (row->IsDevice()) {
        for (std::size_t n = row->path.size(); n > 0; --n) {
            DeviceRow* group = GroupOf(std::vector<std::wstring>(row->path.begin(), row->path.begin() + n));
            group->deviceCount -= 1;
            ChangedRow(group);
        }
    }
    std::erase(parent->children, row);
    if (!parent->children.empty()) {
        ChangedRow(parent);
        return;
    }
    // The parent is unlinked and its item removed while it still exists; erasing it from groups_
    // destroys it, so that comes last.
    if (!parent->IsTopGroup()) RemoveFromTree(parent);
    if (const int index = IndexOf(parent); index >= 0) RemoveItem(index);
    groups_.erase(parent->PathKey());
}

void DeviceListModel::ToggleGroup(int index) {
    if (index < 0 || index >= ItemCount()) return;
    DeviceRow* group = Item(index);
    if (group->IsDevice()) return;
    group->expanded = !group->expanded;
    if (group->expanded) {
        if (observer_) observer_->AboutToReset();
        // Children are appended at the end and the sort then puts them below their group; the
        // reset covers both steps.
        AppendChildren(group);
        std::stable_sort(items_.begin(), items_.end(),
                         [this](const DeviceRow* a, const DeviceRow* b) { return CompareRows(*a, *b) < 0; });
        if (observer_) observer_->Reset();
        return;
    }
    // The rows below the group follow it: its devices and deeper rows, up to a group that is not deeper.
    const std::size_t depth = group->path.size();
    // Relies on the sort order: a group's devices come directly after it and before its subgroups.
    // Collapsing {A} removes its devices and {A, B}, and stops at the next group of depth 1.
    while (index + 1 < ItemCount()) {
        const DeviceRow* next = Item(index + 1);
        if (!next->IsDevice() && next->path.size() <= depth) break;
        RemoveItem(index + 1);
    }
    ChangedRow(group);
}

void DeviceListModel::AppendChildren(DeviceRow* group) {
    for (DeviceRow* child : group->children) {
        items_.push_back(child);
        // Subgroups keep their own expanded state, so one that was collapsed earlier comes back
        // collapsed.
        if (!child->IsDevice() && child->expanded && !child->children.empty()) AppendChildren(child);
    }
}

// ---- items ----

void DeviceListModel::InsertItem(int index, DeviceRow* row) {
    if (observer_) observer_->AboutToInsert(index);
    items_.insert(items_.begin() + index, row);
    if (observer_) observer_->Inserted();
}

void DeviceListModel::RemoveItem(int index) {
    if (observer_) observer_->AboutToRemove(index);
    items_.erase(items_.begin() + index);
    if (observer_) observer_->Removed();
}

void DeviceListModel::ChangedRow(const DeviceRow* row) {
    // During a bulk load items_ is unsorted and the final reset makes the observer read it all
    // anyway, so the linear search is skipped.
    if (bulk_ || !observer_) return;
    if (const int index = IndexOf(row); index >= 0) observer_->Changed(index);
}

void DeviceListModel::InsertRow(DeviceRow* row) {
    if (bulk_) {
        // Appended unsorted; EndBulk() sorts once, which is cheaper than finding a place for each
        // row.
        if (IsVisible(*row)) items_.push_back(row);
        return;
    }
    if (!IsVisible(*row)) return;
    // Finds the first item that does not go before the row, so the row lands ahead of items that
    // compare equal. This needs items_ sorted by the current keys.
    const auto at = std::partition_point(items_.begin(), items_.end(),
                                         [&](const DeviceRow* item) { return CompareRows(*row, *item) > 0; });
    InsertItem(static_cast<int>(at - items_.begin()), row);
}

void DeviceListModel::UpdateRow(DeviceRow* row) {
    if (bulk_) return;
    const int index = IndexOf(row);
    if (index < 0) return;
    // If the row still fits between its neighbours it stays and is only reported as changed, which
    // spares the view a removal and an insertion. Equal neighbours count as fitting.
    const bool afterPrevious = index == 0 || CompareRows(*row, *Item(index - 1)) >= 0;
    const bool beforeNext = index + 1 == ItemCount() || CompareRows(*row, *Item(index + 1)) <= 0;
    if (afterPrevious && beforeNext) {
        if (observer_) observer_->Changed(index);
        return;
    }
    RemoveItem(index);
    InsertRow(row);
}

void DeviceListModel::RemoveRow(DeviceRow* row) {
    // The tree and items_ hold raw pointers to the row, so both let go of it before the erase from
    // rows_ destroys it.
    if (TreeMode()) RemoveFromTree(row);
    if (const int index = IndexOf(row); index >= 0) RemoveItem(index);
    rows_.erase(row->record->uniqueId());
}

// ---- sorting ----

void DeviceListModel::SetSortKeys(SortKey primary, SortKey secondary) { keys_ = {primary, secondary}; }

void DeviceListModel::Sort() {
    // SetSortKeys() leaves the items in their old order, so this has to follow before the next
    // single insert.
    if (observer_) observer_->AboutToReset();
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const DeviceRow* a, const DeviceRow* b) { return CompareRows(*a, *b) < 0; });
    if (observer_) observer_->Reset();
}

int DeviceListModel::CompareRows(const DeviceRow& a, const DeviceRow& b) const {
    // In tree mode the path decides first and the sort keys only order devices within one group.
    // At the first differing name the direction follows whichever key is on column 0, ascending if
    // none is.
    if (TreeMode()) {
        const std::size_t n = std::min(a.path.size(), b.path.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (const int c = CompareNoCase(a.path[i], b.path[i]); c != 0) {
                const bool descending = (keys_[0].column == 0 && !keys_[0].ascending) ||
                                        (keys_[1].column == 0 && !keys_[1].ascending);
                return descending ? -c : c;
            }
        }
        // On a shared path the group goes before its devices, and a shorter path before a longer
        // one. Sort direction does not affect this, as ToggleGroup() needs each group directly
        // above its contents.
        if (a.path.size() == b.path.size()) {
            if (!a.IsDevice()) return b.IsDevice() ? -1 : 0;
            if (!b.IsDevice()) return 1;
        } else {
            return a.path.size() < b.path.size() ? -1 : 1;
        }
    }
    const int first = CompareColumn(a, b, keys_[0].column);
    const int primary = keys_[0].ascending ? first : -first;
    // A secondary key on the same column could add nothing, so the tie stands.
    if (primary != 0 || keys_[0].column == keys_[1].column) return primary;
    const int second = CompareColumn(a, b, keys_[1].column);
    return keys_[1].ascending ? second : -second;
}

int DeviceListModel::CompareColumn(const DeviceRow& a, const DeviceRow& b, int column) const {
    // These columns are ordered by their values, as text would put "10" before "9"; the others
    // compare the shown text without case.
    switch (column) {
    case 2: return Compare(a.power, b.power);
    case 8: return Compare(a.duty, b.duty);
    case 3: return Compare(a.frequency, b.frequency);
    case 4: {
        // Channel lists compare element by element, then by length: {1, 6} goes before {1, 6, 11},
        // and {1, 11} after both.
        const std::size_t n = std::min(a.channelKeys.size(), b.channelKeys.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (const int c = Compare(a.channelKeys[i], b.channelKeys[i]); c != 0) return c;
        }
        return Compare(a.channelKeys.size(), b.channelKeys.size());
    }
    case 6: return Compare(a.record ? a.record->firstSeen : 0, b.record ? b.record->firstSeen : 0);
    case 7: return Compare(a.duration, b.duration);
    default:
        // An unknown column id makes all rows equal instead of reading outside texts.
        if (column < 0 || column >= DeviceRow::kColumnCount) return 0;
        return CompareNoCase(a.texts[static_cast<std::size_t>(column)], b.texts[static_cast<std::size_t>(column)]);
    }
}

// ---- export ----

std::vector<std::wstring> DeviceListModel::ExportLines(const std::wstring& title, const std::vector<int>& columnIds,
                                                       const std::vector<std::wstring>& titles) const {
    std::vector<std::wstring> lines{title, L""};
    std::wstring header;
    for (std::size_t i = 0; i < titles.size(); ++i) header += (i ? L"," : L"") + titles[i];
    lines.push_back(header);
    // Follows the shown items, so devices in collapsed groups are left out.
    for (const DeviceRow* row : items_) {
        std::wstring line;
        if (row->IsDevice()) {
            for (std::size_t i = 0; i < columnIds.size(); ++i) {
                const int id = columnIds[i];
                if (id < 0 || id >= DeviceRow::kColumnCount) continue;
                const std::wstring cell = NormalizeSpaces(row->texts[static_cast<std::size_t>(id)]);
                // Columns 4 and 5 are quoted so that a comma inside them does not split the cell.
                line += (i ? L"," : L"") + (id == 4 || id == 5 ? Quoted(cell) : cell);
            }
        } else {
            // One plus sign per level, at most 6: a group {A, B} with 3 devices gives "++ B [3]".
            line = std::wstring(std::min<std::size_t>(row->path.size(), 6), L'+') + L" " +
                   NormalizeSpaces(row->path.empty() ? std::wstring() : row->path.back()) +
                   L" [" + std::to_wstring(row->deviceCount) + L"]";
        }
        lines.push_back(line);
    }
    return lines;
}
