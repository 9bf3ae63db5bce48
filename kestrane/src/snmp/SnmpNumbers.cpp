/*
 * Turns doubles into 32-bit integers by rounding first and clamping second, so the final cast sees
 * only values in range.
 */
#include "kestrane/src/snmp/SnmpNumbers.h"

#include <cmath>
#include <limits>

namespace {

int32_t Held(double value)
{
    // NaN fails both comparisons below, and casting it is undefined.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

int32_t SnmpNumbers::Truncate(double value)
{
    return Held(std::trunc(value));
}

int32_t SnmpNumbers::Round(double value)
{
    return Held(std::round(value));
}
