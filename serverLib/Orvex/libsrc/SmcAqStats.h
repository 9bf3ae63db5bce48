#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>

// One air-quality value of one channel: a raw point of the stream or one statistic of an
// aggregate.
class SmcAqStats {
public:
    SmcAqStats() = default;
    SmcAqStats(const SmcAqStats&) = default;
    SmcAqStats& operator=(const SmcAqStats&) = default;

    // The capture-file body. Every field passes through its stored width, in either direction,
    // so afterwards the record holds what the file holds; write a copy to keep the original.
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    int32_t value0 = 0;       // first measurement of the channel, truncated
    float dutyCycle = 0.0f;   // duty cycle in percent
    uint32_t time = 0;        // seconds since 1970 of the record it came from
    int32_t flaggedValue = 0; // air quality 0 to 100
    int32_t flaggedState = 0; // 0 to 2
};
