/*
 * Builds a row's lookup texts and moves freshly filled values from one row into another.
 */
#include "kestrane/src/devices/DeviceRow.h"

#include "kestrane/src/uiutil/UiText.h"
#include "serverLib/Orvex/libsrc/NetworkDevice.h"

// Defined here because destroying the owned record needs the complete NetworkDevice, which the
// header only declares.
DeviceRow::DeviceRow() = default;
DeviceRow::~DeviceRow() = default;

std::wstring DeviceRow::PathKey() const {
    std::wstring key;
    for (const std::wstring& element : path) key += element + L"/";
    return key;
}

std::wstring DeviceRow::FinderName() const {
    const std::wstring& network = texts[10];
    return NormalizeSpaces(network.empty() ? texts[0] : network + L" -- " + texts[0]);
}

// children, deviceCount and expanded are left alone. The other row ends without a record, so its
// IsDevice turns false.
void DeviceRow::TakeFilled(DeviceRow& other) {
    record = std::move(other.record);
    kind = other.kind;
    path = std::move(other.path);
    texts = std::move(other.texts);
    duration = other.duration;
    power = other.power;
    frequency = other.frequency;
    channelKeys = std::move(other.channelKeys);
    duty = other.duty;
}
