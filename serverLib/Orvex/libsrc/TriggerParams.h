#pragma once

#include <cstdint>

// The trigger of a software sweep.
struct TriggerParams {
    bool triggerEnabled = false; // sweeps start at a trigger
    float triggerValue = 0.0f;   // trigger level in dBm
    int64_t triggerDelay = 0;    // microseconds
    bool triggerFlag = false;    // the sensor's trigger option
};
