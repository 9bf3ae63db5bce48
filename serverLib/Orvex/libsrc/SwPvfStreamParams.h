#pragma once

#include "serverLib/Orvex/libsrc/TriggerParams.h"

#include <cstdint>

// A power-versus-frequency stream as asked for, or (triggered, sensorLevel, recordLevel filled)
// as it runs.
class SwPvfStreamParams {
public:
    int32_t bandId = 0;             // the monitored band
    uint64_t centreKHz = 0;         // low 32 bits reach the sensor
    uint64_t spanKHz = 0;           // low 32 bits reach the sensor
    uint32_t points = 0;            // points per sweep
    int32_t referenceAmplitude = 0; // low byte reaches the sensor
    uint32_t configSelect = 0;      // 0 asks for the sensor's preset
    bool optionFlag = false;        // the sensor's option flag
    TriggerParams trigger;          // trigger
    uint8_t triggered = 0;          // running stream: the record's triggered byte
    int32_t sensorLevel = 0;        // running stream: the record's sensor level, truncated
    int32_t recordLevel = 0;        // running stream: the record's level, truncated
};
