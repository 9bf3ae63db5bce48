#pragma once

#include <cstdint>

class SmcAqStats;

// One entry of a channel's air-quality history: a raw point or an aggregate.
class CacheStats {
public:
    CacheStats() = default;
    CacheStats(const CacheStats&) = default;
    CacheStats& operator=(const CacheStats&) = default;
    virtual ~CacheStats() = default;

    virtual uint32_t getTime() const = 0;
    virtual void setTime(uint32_t time) = 0;
    // The statistic of a kind (0 or 3 average, 1 maximum, 2 minimum); null for other kinds.
    virtual const SmcAqStats* getStats(int kind) const = 0;
};
