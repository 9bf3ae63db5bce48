#pragma once

#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// One power-versus-time sweep.
class PvtData : public virtual StreamMsg {
public:
    PvtData() = default;
    PvtData(const PvtData& other);
    PvtData& operator=(const PvtData& other);
    ~PvtData() override = default;

    uint32_t triggered = 0;        // 1 for a VIDEO-triggered stream with modeFlag80
    uint32_t centerFreqKHz = 0;    // granted centre
    uint32_t resolutionHz = 0;     // granted resolution bandwidth
    uint32_t count = 0;            // number of points
    float sensorLevel = 0.0f;      // byte 6 of the open response
    float recordLevel = 0.0f;      // byte 17 of the stream message
    std::shared_ptr<float[]> data; // powers in dBm
};
