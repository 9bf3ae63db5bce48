#pragma once

#include "serverLib/Orvex/libsrc/DeviceStats.h"
#include "serverLib/Orvex/libsrc/OrvexStream.h"

// One device-count series for the console: a history of buckets and a latest value refreshed
// every period. close() ends it.
class DeviceStatsBuffer : public virtual OrvexStream {
public:
    // Buckets of period seconds over the last span seconds, oldest first.
    virtual int getHistory(DeviceStats* out, int max) = 0;
    // The latest refreshed value.
    virtual DeviceStats getStats() = 0;
    // (period / 2 + span) / period.
    virtual int getPointCount() = 0;
    virtual int getChannel() = 0;
    virtual int getCategory() = 0;
    virtual int getPeriod() = 0;
};
