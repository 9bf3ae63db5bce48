/*
 * Keeps the pane's devices and its tree in step as records arrive. OnRecord looks up the record's
 * id: a known device takes the new record and RefreshDevice updates, inserts or drops it, while an
 * unknown id creates a device that ShowNewDevice files if IsShown allows. devices_ owns the
 * display devices, each built with context_. The placeholder item is taken out before a device
 * goes into the tree.
 */
#include "kestrane/src/devices/DevicePaneModel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DisplayDeviceBss.h"
#include "kestrane/src/devices/DisplayDeviceInterferer.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>

DevicePaneModel::DevicePaneModel(const DeviceSources& sources)
    : sources_(sources), context_{tree_, groups_, sources} {}

DevicePaneModel::~DevicePaneModel() {
    // The observer is detached first, so it hears nothing of the teardown. The devices then go
    // while the tree and groups they were given still exist.
    tree_.SetObserver(nullptr);
    devices_.clear();
}

void DevicePaneModel::Clear() {
    tree_.DeleteAll();
    devices_.clear();
    groups_.Clear();
    placeholder_ = false;
}

void DevicePaneModel::ShowPlaceholderIfEmpty() {
    if (!tree_.Empty()) return;
    tree_.Append(nullptr, LoadResString(devices::ids::kNoDevices));
    placeholder_ = true;
}

void DevicePaneModel::RemovePlaceholder() {
    if (!placeholder_) return;
    tree_.DeleteAll();
    placeholder_ = false;
}

bool DevicePaneModel::IsShown(const NetworkDevice& record) const {
    if (record.status != 0) return true;
    // The window counts from firstSeen, not from the end of activity: with 300 seconds, an
    // inactive device first seen 300 seconds ago still shows, at 301 it does not.
    return timeWindow_ != 0 && sources_.Now() - record.firstSeen <= timeWindow_;
}

void DevicePaneModel::OnRecord(std::unique_ptr<NetworkDevice> record, int kind) {
    if (!record) return;
    const std::uint64_t id = record->uniqueId();
    if (const auto it = devices_.find(id); it != devices_.end()) {
        DisplayDevice* device = it->second.get();
        device->SetRecord(std::move(record));
        RefreshDevice(device);
        return;
    }
    std::unique_ptr<DisplayDevice> device;
    if (kind == 0) {
        // The cast is unchecked, so kind must match the record's real type.
        device = std::make_unique<DisplayDeviceBss>(std::unique_ptr<Bss>(static_cast<Bss*>(record.release())), context_);
    } else {
        device = std::make_unique<DisplayDeviceInterferer>(
            std::unique_ptr<Interferer>(static_cast<Interferer*>(record.release())), context_);
    }
    DisplayDevice* raw = device.get();
    devices_[id] = std::move(device);
    ShowNewDevice(raw);
}

void DevicePaneModel::RefreshDevice(DisplayDevice* device) {
    RemovePlaceholder();
    if (IsShown(*device->GetRecord())) {
        if (device->InTree()) {
            device->UpdateNode();
        } else {
            device->InsertIntoTree();
        }
    } else {
        device->RemoveFromTree();
        // Erasing destroys the device, so the pointer must not be used after this.
        devices_.erase(device->GetRecord()->uniqueId());
    }
    ShowPlaceholderIfEmpty();
}

void DevicePaneModel::ShowNewDevice(DisplayDevice* device) {
    RemovePlaceholder();
    // A device that is not shown stays in devices_, so its next record takes the refresh path.
    if (IsShown(*device->GetRecord())) device->InsertIntoTree();
}

DisplayDevice* DevicePaneModel::Find(std::uint64_t id) const {
    const auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.get();
}

bool DevicePaneModel::SetDeviceCategory(std::uint64_t id, int category) {
    DisplayDevice* device = Find(id);
    return device && device->Kind() == 0 && device->SetCategory(category);
}

std::vector<std::wstring> DevicePaneModel::ExportLines(const std::wstring& title) const {
    std::vector<std::wstring> lines{title, L""};
    struct Walk {
        std::vector<std::wstring>& out;
        void operator()(const DeviceTreeNode& node, int depth) {
            std::wstring line;
            // Depth starts at 1 and the prefix stops growing at six signs: a group at depth 2 gets
            // "++ ", one at depth 8 "++++++ ".
            if (!node.children.empty()) line = std::wstring(static_cast<std::size_t>(std::min(depth, 6)), L'+') + L" ";
            out.push_back(line + node.text);
            for (const auto& child : node.children) (*this)(*child, depth + 1);
        }
    } walk{lines};
    for (const auto& top : tree_.Root()->children) walk(*top, 1);
    return lines;
}
