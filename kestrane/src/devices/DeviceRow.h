#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetworkDevice;

// One row of the devices list: a device (it owns its record copy) or, in tree mode, a group.
struct DeviceRow {
    static constexpr int kColumnCount = 12;

    DeviceRow();
    ~DeviceRow();
    DeviceRow(const DeviceRow&) = delete;
    DeviceRow& operator=(const DeviceRow&) = delete;

    bool IsDevice() const { return record != nullptr; }
    bool IsTopGroup() const { return !IsDevice() && path.size() == 1; }
    // Each path element followed by '/'.
    std::wstring PathKey() const;
    // Column 10, " -- ", column 0 (the prefix only with a column 10 text), spaces normalised.
    std::wstring FinderName() const;
    // Takes the record and the filled values of another row; the tree links stay.
    void TakeFilled(DeviceRow& other);

    std::unique_ptr<NetworkDevice> record; // null for a group
    int kind = 0;                          // 0 Wi-Fi network, 1 interferer
    std::vector<std::wstring> path;        // the place in the tree (tree mode)
    std::vector<DeviceRow*> children;      // groups only, not owned
    int deviceCount = 0;                   // devices anywhere below a group
    std::array<std::wstring, kColumnCount> texts;
    std::int64_t duration = 0;             // column 7's key, seconds
    float power = 0.0f;                    // column 2's key
    std::uint64_t frequency = 0;           // column 3's key
    std::vector<std::uint64_t> channelKeys; // column 4's key
    float duty = 0.0f;                     // column 8's key
    bool expanded = true;                  // groups only
};
