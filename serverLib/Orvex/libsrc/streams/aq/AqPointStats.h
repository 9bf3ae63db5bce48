#pragma once

#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/streams/aq/CacheStats.h"

// A raw air-quality point; every kind reads the point itself.
class AqPointStats : public CacheStats {
public:
    AqPointStats() = default;
    explicit AqPointStats(const SmcAqStats& stats) : stats(stats) {}

    uint32_t getTime() const override { return stats.time; }
    void setTime(uint32_t time) override { stats.time = time; }
    const SmcAqStats* getStats(int) const override { return &stats; }

    SmcAqStats stats; // the point
};
