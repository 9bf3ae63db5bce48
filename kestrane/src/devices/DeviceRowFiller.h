#pragma once

#include <memory>

class DeviceSources;
class NetworkDevice;
struct DeviceRow;

// Fills a devices-list row from a record: the twelve column texts, the sort keys and, in tree
// mode, the row's path (network category; or the interferer's supercategory, category and
// network).
class DeviceRowFiller {
public:
    explicit DeviceRowFiller(const DeviceSources& sources) : sources_(sources) {}

    // The row takes the record; kind 0 a Wi-Fi network (a Bss), 1 an interferer.
    void Fill(DeviceRow& row, std::unique_ptr<NetworkDevice> record, int kind, bool treeMode) const;
    // Columns 6 and 7 and the duration from the row's record at the session's time now.
    void FillTimes(DeviceRow& row) const;

private:
    void FillNetwork(DeviceRow& row, bool treeMode) const;
    void FillInterferer(DeviceRow& row, bool treeMode) const;

    const DeviceSources& sources_;
};
