#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The kernel's driver information for a network interface (the ethtool GDRVINFO request).
class EthtoolDriverInfo {
public:
    // Fills the driver name and its version packed as a.b.c.d, one byte each; false when the interface has no
    // such information (unknown name, no driver hook).
    static bool query(const std::string& ifname, std::string* driver, uint32_t* version);

    // "6.1.0-13-amd64" -> 0x06010000 | 13: leading dotted or dashed numbers, each clamped to a byte; 0 if none.
    static uint32_t packVersion(std::string_view text);
};

}  // namespace platform
