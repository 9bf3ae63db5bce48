#pragma once

#include <cstdint>
#include <string>

// What the management services read of one monitored channel of the console's catalogue.
struct SnmpChannel {
    std::wstring id;         // channelization id, text form
    std::wstring leastName;  // short name, such as "36"
    std::wstring previousId; // id of the channel it follows; empty when none
    int64_t startHz = 0;     // RF range start, Hz
    int64_t endHz = 0;       // RF range end, Hz

    // True when this channel follows the given one.
    bool FollowsChannel(const std::wstring& other) const { return !previousId.empty() && previousId == other; }
};
