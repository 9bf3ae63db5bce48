#pragma once

#include <cstdint>

// One transmitter of an interferer.
class Transmitter {
public:
    Transmitter() = default;
    Transmitter(const Transmitter&) = default;
    Transmitter& operator=(const Transmitter&) = default;

    // The event's transmitter type: 0, 1 and 2 kept, anything else -1.
    static int mapType(int32_t value) { return value >= 0 && value <= 2 ? value : -1; }

    int txType = -1;      // transmitter type, -1 unknown
    float power = 0.0f;   // dBm
    int64_t duration = 0; // the event's duration value
    int64_t phase = 0;    // the event's phase value, sign-extended
};
