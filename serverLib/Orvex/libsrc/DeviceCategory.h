#pragma once

namespace orvex {

// One entry of the device-category table.
class DeviceCategory {
public:
    static constexpr int kNameLength = 64;

    DeviceCategory() : id(0), name{} {}
    DeviceCategory(const DeviceCategory&) = default;
    DeviceCategory& operator=(const DeviceCategory&) = default;

    int id;                     // category id; fixed categories are negative
    wchar_t name[kNameLength];  // at most 63 characters and a NUL
};

} // namespace orvex
