#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>

// One point of a device-count history.
class DeviceStats {
public:
    DeviceStats() = default;
    DeviceStats(int count, int time) : count(count), time(time) {}
    DeviceStats(const DeviceStats&) = default;
    DeviceStats& operator=(const DeviceStats&) = default;

    // count, then time.
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    int count = 0; // devices counted
    int time = 0;  // seconds since 1970
};
