#pragma once

#include "kestrane/src/snmp/SnmpInterferer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The trace log's description of one interferer: two lines (identity, power and channels; then
// status, duty cycle, classifier and category), or one line for a missing record.
class InterfererTraceText {
public:
    // The short name of a monitored channel by runtime id; none when the channel is not monitored.
    using ChannelName = std::function<std::optional<std::wstring>(int runtimeId)>;

    // Each line ends in "\n". A null label is "Inteferer", spelled as the log has always had it.
    static std::vector<std::string> Lines(const SnmpInterferer* interferer, const char* label,
                                          const ChannelName& channelName);
};
