#pragma once

#include <cstdint>

// Float to integer conversions of the management services, defined for every input.
class SnmpNumbers {
public:
    // Toward zero, held at the 32-bit range; NaN gives 0.
    static int32_t Truncate(double value);
    // To the nearest integer, halves away from zero, held at the 32-bit range; NaN gives 0.
    static int32_t Round(double value);
};
