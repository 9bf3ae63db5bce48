#pragma once

#include "kestrane/src/devices/DeviceTree.h"
#include "kestrane/src/devices/DisplayDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class DeviceSources;
class NetworkDevice;

// The device pane without its window: a display device per device id, the tree they file
// themselves into, the empty-tree item, the time window, and the export of the tree.
class DevicePaneModel {
public:
    explicit DevicePaneModel(const DeviceSources& sources);
    ~DevicePaneModel();
    DevicePaneModel(const DevicePaneModel&) = delete;
    DevicePaneModel& operator=(const DevicePaneModel&) = delete;

    DeviceTree& Tree() { return tree_; }
    const DeviceTree& Tree() const { return tree_; }

    // Deletes every device, node and group.
    void Clear();
    bool PlaceholderShown() const { return placeholder_; }
    void ShowPlaceholderIfEmpty();

    // A record copy, which the pane owns from here on (kind 0 network, 1 interferer).
    void OnRecord(std::unique_ptr<NetworkDevice> record, int kind);
    // Active, or started within the time window (0: active only).
    bool IsShown(const NetworkDevice& record) const;
    void SetTimeWindow(int seconds) { timeWindow_ = seconds; }
    int TimeWindow() const { return timeWindow_; }

    DisplayDevice* Find(std::uint64_t id) const;
    int DeviceCount() const { return static_cast<int>(devices_.size()); }
    // A network's new category; false for anything else or an ad-hoc network.
    bool SetDeviceCategory(std::uint64_t id, int category);
    // The title, an empty line, then each item: groups prefixed with one '+' per level and a blank.
    std::vector<std::wstring> ExportLines(const std::wstring& title) const;

private:
    void RefreshDevice(DisplayDevice* device);
    void ShowNewDevice(DisplayDevice* device);
    void RemovePlaceholder();

    const DeviceSources& sources_;
    DeviceTree tree_;
    DisplayGroups groups_;
    DisplayContext context_;
    std::unordered_map<std::uint64_t, std::unique_ptr<DisplayDevice>> devices_;
    bool placeholder_ = false;
    int timeWindow_ = 0;
};
