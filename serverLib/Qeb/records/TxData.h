#pragma once

#include <cstdint>

namespace qeb {

// The per-transmitter values of one transmitter of an interferer event.
struct TxData {
    uint8_t hasPower = 0;  // power present
    float power = 0.0f;    // power in dBm
    uint8_t hasValue2 = 0; // duration present
    uint32_t value2 = 0;   // duration
    uint8_t hasValue3 = 0; // phase present
    uint32_t value3 = 0;   // phase
    int32_t value4 = 0;    // transmitter type
};

} // namespace qeb
