#pragma once

#include "kestrane/src/snmp/SnmpChannelCategory.h"
#include "kestrane/src/snmp/SnmpChannelSummary.h"

#include <vector>

// A view over the library's channel-summary cache; released when destroyed.
class SnmpChannelSummaryBuffer {
public:
    virtual ~SnmpChannelSummaryBuffer() = default;
    virtual int Count() = 0;
    // Up to capacity summaries.
    virtual std::vector<SnmpChannelSummary> Copy(int capacity) = 0;
    // Channel-category records: one per channel and category with a positive share.
    virtual int CategoryCount() { return 0; }
    virtual std::vector<SnmpChannelCategory> CopyCategories(int capacity) { return {}; }
};
