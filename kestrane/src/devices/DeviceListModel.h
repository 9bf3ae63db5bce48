#pragma once

#include "kestrane/src/devices/DeviceRow.h"
#include "kestrane/src/devices/DeviceRowFiller.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDevicesViewSettings;
class DeviceSources;
class NetworkDevice;

// The devices list without its window: the rows by device id, the groups of tree mode, the
// items the list shows in their sorted order, the age and channel filters, sorting by a primary
// and a secondary key, and the export. The window draws the items and forwards the user's
// actions; an observer hears every change of the items so that a view over them stays current.
class DeviceListModel {
public:
    static constexpr int kTreeMode = 0;
    static constexpr int kListMode = 1;

    struct SortKey {
        int column = 0; // column id
        bool ascending = true;
    };

    // Told of every change of the item list, around the change.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void AboutToReset() {}
        virtual void Reset() {}
        virtual void AboutToInsert(int /*index*/) {}
        virtual void Inserted() {}
        virtual void AboutToRemove(int /*index*/) {}
        virtual void Removed() {}
        virtual void Changed(int /*index*/) {}
    };

    DeviceListModel(const DeviceSources& sources, const CDevicesViewSettings& settings);
    ~DeviceListModel();
    DeviceListModel(const DeviceListModel&) = delete;
    DeviceListModel& operator=(const DeviceListModel&) = delete;

    void SetObserver(Observer* observer) { observer_ = observer; }
    // Empties the list first.
    void SetMode(int mode);
    int Mode() const { return mode_; }
    bool TreeMode() const { return mode_ == kTreeMode; }

    // A full load: rows are appended unsorted until EndBulk sorts them once. Clears the list.
    void BeginBulk();
    void EndBulk();
    bool Bulk() const { return bulk_; }
    // Deletes every row and group; the placeholder is not shown.
    void Clear();
    // The list holds only the placeholder while it is empty after a load.
    bool PlaceholderShown() const { return placeholder_; }
    void ShowPlaceholderIfEmpty();

    // A record copy for the list, which owns it from here on.
    void OnDeviceRecord(std::unique_ptr<NetworkDevice> record, int kind);
    // The age and channel filters of the settings.
    bool IsShown(const NetworkDevice& record) const;
    // Removes the inactive devices last seen longer ago than the age filter; their count.
    int Age();
    // Brings the active rows' durations up to now and re-sorts; false when no row is active.
    bool UpdateDurations();
    // Writes every row's first-seen column again with the current date format.
    void ReformatFirstSeen();
    // Gives a network a new category (its row moves to it); false when there is no such network
    // or it is ad hoc.
    bool SetNetworkCategory(std::uint64_t id, int category);

    int ItemCount() const { return static_cast<int>(items_.size()); }
    DeviceRow* Item(int index) const { return items_[static_cast<std::size_t>(index)]; }
    int IndexOf(const DeviceRow* row) const;
    DeviceRow* FindDevice(std::uint64_t id) const;
    int DeviceCount() const { return static_cast<int>(rows_.size()); }
    void ToggleGroup(int index);

    void SetSortKeys(SortKey primary, SortKey secondary);
    const std::array<SortKey, 2>& SortKeys() const { return keys_; }
    void Sort();
    // Negative when a goes first.
    int CompareRows(const DeviceRow& a, const DeviceRow& b) const;

    // The export's lines: the title, an empty line, the column titles, then one line per item.
    std::vector<std::wstring> ExportLines(const std::wstring& title, const std::vector<int>& columnIds,
                                          const std::vector<std::wstring>& titles) const;

private:
    int CompareColumn(const DeviceRow& a, const DeviceRow& b, int column) const;
    DeviceRow* GroupOf(const std::vector<std::wstring>& path);
    DeviceRow* ParentOf(const DeviceRow& row);
    bool IsVisible(const DeviceRow& row);
    void AddToTree(DeviceRow* row);
    void RemoveFromTree(DeviceRow* row);
    void InsertRow(DeviceRow* row);
    void UpdateRow(DeviceRow* row);
    void RemoveRow(DeviceRow* row);
    void InsertItem(int index, DeviceRow* row);
    void RemoveItem(int index);
    void ChangedRow(const DeviceRow* row);
    void AppendChildren(DeviceRow* group);
    void Filled(std::unique_ptr<DeviceRow> fresh);

    const DeviceSources& sources_;
    const CDevicesViewSettings& settings_;
    DeviceRowFiller filler_;
    Observer* observer_ = nullptr;
    int mode_ = kTreeMode;
    bool bulk_ = false;
    bool placeholder_ = false;
    std::array<SortKey, 2> keys_{};
    std::unordered_map<std::uint64_t, std::unique_ptr<DeviceRow>> rows_;
    std::unordered_map<std::wstring, std::unique_ptr<DeviceRow>> groups_;
    std::vector<DeviceRow*> items_;
};
