/*
 * Works out the time-zone values for a capture's header by asking the C library for the local
 * offset in January and in July of one year. When a conversion fails, the defaults come back: zero
 * offsets and no names.
 */
#include "serverLib/Orvex/libsrc/capture/CaptureHeader.h"

#include <algorithm>

CaptureTimeZone CaptureTimeZone::local(std::time_t t)
{
    CaptureTimeZone z;
    std::tm now{};
    if (!localtime_r(&t, &now))
        return z;
    // Offsets in mid-January and mid-July: the smaller east offset is standard time in either hemisphere.
    std::tm probe{};
    probe.tm_year = now.tm_year;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    std::tm jan{}, jul{};
    probe.tm_mon = 0;
    std::time_t tJan = mktime(&probe);
    // mktime normalises its argument and fills in the daylight flag, so July starts from a cleared
    // structure.
    probe = std::tm{};
    probe.tm_year = now.tm_year;
    probe.tm_mon = 6;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    std::time_t tJul = mktime(&probe);
    if (tJan == -1 || tJul == -1 || !localtime_r(&tJan, &jan) || !localtime_r(&tJul, &jul))
        return z;
    // New York gives -18000 in January and -14400 in July, so January is standard: timezone 18000,
    // daylight 1, dstbias -3600.
    const std::tm& standard = jan.tm_gmtoff <= jul.tm_gmtoff ? jan : jul;
    const std::tm& summer = jan.tm_gmtoff <= jul.tm_gmtoff ? jul : jan;
    z.timezone = static_cast<int32_t>(-standard.tm_gmtoff);
    z.daylight = summer.tm_gmtoff != standard.tm_gmtoff ? 1 : 0;
    z.dstbias = static_cast<int32_t>(standard.tm_gmtoff - summer.tm_gmtoff);
    if (standard.tm_zone)
        z.standardName = standard.tm_zone;
    if (z.daylight && summer.tm_zone)
        z.daylightName = summer.tm_zone;
    else if (standard.tm_zone)
        z.daylightName = standard.tm_zone;
    return z;
}
