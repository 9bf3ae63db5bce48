/*
 * Rounds floats to int by truncation, testing NaN and the range first because casting such values
 * is undefined.
 */
#include "kestrane/src/BLocp/LocpNearestInt.h"

#include <climits>
#include <cmath>

int LocpTruncate(float x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}

int LocpNearestInt(float x)
{
    // -2.5 becomes -3.0, then -3; 0.3 becomes -0.2, then 0.
    return x >= 0.5f ? LocpTruncate(x + 0.5f) : LocpTruncate(x - 0.5f);
}
