#pragma once

#include <cmath>
#include <cstdint>

namespace qeb {

// A trigger level in dBm as the sensor takes it: value x 128 as a 16-bit word, zero-extended.
inline uint32_t triggerWord(float dBm)
{
    double scaled = std::trunc(static_cast<double>(dBm) * 128.0);
    if (!(scaled > -2147483648.0 && scaled < 2147483647.0)) // NaN and out of range
        scaled = 0;
    return static_cast<uint16_t>(static_cast<int32_t>(scaled));
}

} // namespace qeb
