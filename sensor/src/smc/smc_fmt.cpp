/*
 * Formats numbers with integer arithmetic only, splitting each value into parts that fit the int
 * arguments of snprintf. The sign is taken off first and printed as text, so division and
 * remainder work on magnitudes.
 */
#include "sensor/src/smc/smc_fmt.h"

#include "sensor/src/hal/hals0_tmr.h"

#include <cstdio>

char* smcFmtFix(int32_t value, int fractionBits, char* buf)
{
    // Widened before negating, since the most negative int32_t has no positive counterpart in 32
    // bits.
    int64_t mag = value < 0 ? -(int64_t)value : (int64_t)value;
    int64_t scale = fractionBits < 6 ? 10 : 100;
    int64_t unit = (int64_t)1 << fractionBits;
    // Adding half a unit rounds to nearest: value 5 with 2 fraction bits is 1.25, (50 + 2) >> 2 =
    // 13, printed as "1.3".
    int64_t scaled = (mag * scale + unit / 2) >> fractionBits;
    const char* sign = value < 0 ? "-" : "";
    if (scale == 10)
        std::snprintf(buf, SMC_FMT_LEN, "%s%d.%d", sign, (int)(scaled / 10), (int)(scaled % 10));
    else
        std::snprintf(buf, SMC_FMT_LEN, "%s%d.%02d", sign, (int)(scaled / 100), (int)(scaled % 100));
    return buf;
}

char* smcFmtTime(const halCtx_t& hal, uint64_t ticks, char* buf)
{
    // Far beyond the clamp already; keeps the tick conversion from overflowing.
    if (ticks > (1ull << 56))
        ticks = 1ull << 56;
    uint64_t us = hals0tmr_TicksToUs64(hal, ticks);
    // The limit is 365 days in microseconds, which prints as "8760:00:00.000".
    if (us > 31536000000000ull)
        us = 31536000000000ull;
    uint64_t ms = us / 1000;
    std::snprintf(buf, SMC_FMT_LEN, "%d:%02d:%02d.%03d", (int)(ms / 3600000), (int)(ms / 60000 % 60),
                  (int)(ms / 1000 % 60), (int)(ms % 1000));
    return buf;
}

char* smcFmtHex64(uint32_t low, uint32_t high, char* buf)
{
    std::snprintf(buf, SMC_FMT_LEN, "%08X%08X", high, low);
    return buf;
}

char* smcFmtInt64(int64_t value, char* buf)
{
    // The magnitude as unsigned so that the most negative value prints too.
    uint64_t mag = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    const char* sign = value < 0 ? "-" : "";
    const uint64_t g = 1000000000ull;
    // Lower groups are padded to nine digits to keep their zeros: 5000000007 splits into 5 and
    // 000000007.
    if (mag < g)
        std::snprintf(buf, SMC_FMT_LEN, "%s%d", sign, (int)mag);
    else if (mag / g < g)
        std::snprintf(buf, SMC_FMT_LEN, "%s%d%09d", sign, (int)(mag / g), (int)(mag % g));
    else
        std::snprintf(buf, SMC_FMT_LEN, "%s%d%09d%09d", sign, (int)(mag / g / g), (int)(mag / g % g), (int)(mag % g));
    return buf;
}
