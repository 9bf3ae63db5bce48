/*
 * Reads or writes one history point as two consecutive 32-bit integers, in the direction that io
 * selects.
 */
#include "serverLib/Orvex/libsrc/DeviceStats.h"

#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"

bool DeviceStats::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    DeviceBodyLog lines(L"DeviceStats", d, file, major, minor);
    d.i32(count);
    d.i32(time);
    return d.ok();
}
