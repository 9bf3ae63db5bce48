#pragma once

#include "platform/wlan/WlanBss.h"

#include <cstddef>
#include <cstdint>

struct nlmsghdr;

namespace platform {

// Reads the nl80211 replies 802.11 scanning uses: an interface record (NL80211_CMD_NEW_INTERFACE
// of an interface dump) and a scan result (NL80211_CMD_NEW_SCAN_RESULTS of a scan dump). Every
// attribute is bounds-checked; what the kernel reports from the air (SSID, rates) is taken as
// bytes and bounded.
class Nl80211Parser {
public:
    // False when the message is no interface record (or lacks its index).
    static bool parseInterface(const nlmsghdr* msg, WlanAdapterInfo* out);
    // False when the message holds no BSS with its address and frequency.
    static bool parseBss(const nlmsghdr* msg, WlanBss* out);
    // The SSID (element 0) and rates (elements 1 and 50) of an information-element block.
    static void parseElements(const uint8_t* ies, size_t len, WlanBss* out);
};

}  // namespace platform
