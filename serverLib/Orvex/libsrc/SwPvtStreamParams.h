#pragma once

#include "serverLib/Orvex/libsrc/TriggerParams.h"

#include <cstdint>

// A power-versus-time stream as asked for; the first record fills in what the sensor granted.
class SwPvtStreamParams {
public:
    int32_t bandId = 0;             // the monitored band
    uint64_t centreKHz = 0;         // low 32 bits reach the sensor
    uint64_t sweepUsecs = 0;        // sweep time
    uint64_t points = 0;            // points per sweep
    uint64_t resolutionHz = 0;      // resolution bandwidth, 0 = widest
    int32_t referenceAmplitude = 0; // low byte reaches the sensor
    TriggerParams trigger;          // trigger
    uint8_t triggered = 0;          // running stream: the record's triggered byte
    int64_t sensorLevel = 0;        // running stream: the record's sensor level, truncated
    int64_t recordLevel = 0;        // running stream: the record's level, truncated
};
