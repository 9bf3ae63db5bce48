#pragma once

#include <string>

// What the management services read of one monitored channel of the console's catalogue.
struct SnmpChannel {
    std::wstring id;         // channelization id, text form
    std::wstring leastName;  // short name, such as "36"
    std::wstring previousId; // id of the channel it follows; empty when none

    // True when this channel follows the given one.
    bool FollowsChannel(const std::wstring& other) const { return !previousId.empty() && previousId == other; }
};
