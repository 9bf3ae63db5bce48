/*
 * Moves one air-quality record to or from a capture file, with the same statements serving both
 * directions. Fields held wider than their stored byte pass through a local byte and are assigned
 * back, so a write narrows the record in memory as well.
 */
#include "serverLib/Orvex/libsrc/SmcAqStats.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"

#include <cmath>

namespace {

const LogHandle& serializeLog()
{
    static const LogHandle log("bv.serialize");
    return log;
}

} // namespace

bool SmcAqStats::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    logDebug(serializeLog(), L"SmcAqStats::diskIO(func=%c, ver=%d.%d)", d.reading() ? 'R' : 'W', major, minor);
    logDebug(serializeLog(), L"SmcAqStats Serialize pos before: %d", static_cast<int>(std::ftell(file)));
    uint8_t value = static_cast<uint8_t>(value0);
    d.u8(value);
    value0 = static_cast<int8_t>(value);
    // Casting NaN or a float beyond the int32 range is undefined, so such a duty cycle is stored
    // as 0; 57.9 is stored as 57.
    const bool representable = std::isfinite(dutyCycle) && std::fabs(dutyCycle) < 2.0e9f;
    uint8_t duty = static_cast<uint8_t>(representable ? static_cast<int32_t>(dutyCycle) : 0);
    d.u8(duty);
    dutyCycle = duty;
    d.u32(time);
    uint8_t flagged = static_cast<uint8_t>(flaggedValue);
    uint8_t state = static_cast<uint8_t>(flaggedState);
    // Versions before 1.22 do not hold these two bytes, so a read of one yields 0 for both.
    if (diskVersion(major, minor) >= diskVersion(1, 22)) {
        d.u8(flagged);
        d.u8(state);
    } else if (d.reading()) {
        flagged = 0;
        state = 0;
    }
    flaggedValue = flagged;
    flaggedState = state;
    logDebug(serializeLog(), L"SmcAqStats Serialize pos after:  %d", static_cast<int>(std::ftell(file)));
    return d.ok();
}
