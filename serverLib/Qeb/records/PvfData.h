#pragma once

#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// One power-versus-frequency sweep.
class PvfData : public virtual StreamMsg {
public:
    PvfData() = default;
    PvfData(const PvfData& other);
    PvfData& operator=(const PvfData& other);
    ~PvfData() override = default;

    uint32_t triggered = 0;        // not set for this kind
    float sensorLevel = 0.0f;      // byte 6 of the open response
    uint32_t centerFreqKHz = 0;    // granted centre
    uint32_t spanKHz = 0;          // granted span
    uint32_t count = 0;            // number of points
    float recordLevel = 0.0f;      // byte 17 of the stream message
    std::shared_ptr<float[]> data; // powers in dBm
};
