#pragma once

#include <cstdint>

// One device-finder sample: the followed device's level at the time of its batch.
class DeviceTxValue {
public:
    int32_t kind = 0;        // 1 or 2 as the sensor reported; 0 for anything else
    float level = -120.0f;   // dBm
    float deviation = 0.0f;  // dB
    uint32_t time = 0;       // seconds since 1970 of the batch's record
};
