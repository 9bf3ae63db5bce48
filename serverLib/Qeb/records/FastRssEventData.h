#pragma once

#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// Fast signal-level samples of classified devices.
class FastRssEventData : public virtual StreamMsg {
public:
    // One sample.
    struct Sample {
        uint32_t deviceId = 0; // the device
        float level = 0.0f;    // level in dBm
    };

    FastRssEventData() = default;
    FastRssEventData(const FastRssEventData& other);
    FastRssEventData& operator=(const FastRssEventData& other);
    ~FastRssEventData() override = default;

    uint32_t count = 0;                // number of samples
    std::shared_ptr<Sample[]> samples; // the samples
};
