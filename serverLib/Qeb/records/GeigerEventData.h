#pragma once

#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// Signal-level samples of the followed transmitter.
class GeigerEventData : public virtual StreamMsg {
public:
    // One sample.
    struct Sample {
        uint32_t index = 0;  // sample index
        float level1 = 0.0f; // first level, dBm
        float level2 = 0.0f; // second level, dBm
    };

    GeigerEventData() = default;
    GeigerEventData(const GeigerEventData& other);
    GeigerEventData& operator=(const GeigerEventData& other);
    ~GeigerEventData() override = default;

    uint32_t targetId = 0;            // the request's target
    uint8_t targetMac[6] = {};        // the Wi-Fi address for address-watch records
    uint32_t count = 0;               // number of samples
    std::shared_ptr<Sample[]> samples; // the samples
};
