#pragma once

#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/streams/aq/CacheStats.h"

// One aggregate of a channel's raw points over a quarter of an hour.
class AggStats : public CacheStats {
public:
    uint32_t getTime() const override { return average.time; }
    void setTime(uint32_t time) override
    {
        average.time = time;
        minimum.time = time;
        maximum.time = time;
    }
    const SmcAqStats* getStats(int kind) const override
    {
        switch (kind) {
        case 0:
        case 3: return &average;
        case 1: return &maximum;
        case 2: return &minimum;
        default: return nullptr;
        }
    }

    SmcAqStats average; // means of value0 and dutyCycle
    SmcAqStats minimum; // smallest value0 and dutyCycle
    SmcAqStats maximum; // largest value0 and dutyCycle
};
