/*
 * Turns measured values, counts and times into display text. Most formatters choose a string
 * resource and let it lay out the number; those that need an integer first pass a double through a
 * clamping conversion. The two FormatValueByKind overloads dispatch on a kind number, and the
 * integer one hands some kinds on to the double one. Dates take a separate path: the time is
 * shifted by a zone offset, split into fields as if it were UTC, and then labelled with that
 * offset.
 */
#include "kestrane/src/format/ValueFormat.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <cmath>
#include <ctime>
#include <cwchar>
#include <limits>

namespace {

// Casting a double that is out of range or not a number to an integer is undefined in C++, so
// those cases are settled first: NaN, the only value unequal to itself, becomes 0 and the rest
// stop at the nearest limit. Within range the fraction is dropped toward zero, so -1.9 gives -1.
std::int32_t truncated(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int64_t truncated64(double value) {
    if (!(value == value)) {
        return 0;
    }
    // This constant is 2 to the 63rd, one more than the largest 64-bit integer, which a double
    // can't hold exactly. The test must therefore include equality.
    if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

// The band is chosen on the magnitude and the minus sign is put back as text, so -2.5e6 uses id
// 443 with 2.5, like its positive twin. Each band has its own string: 25e6 takes 442 with 25, and
// 250e6 takes 441 with 250. Zero and NaN end in the last branch.
std::wstring FormatEngineering(double hertz) {
    const bool negative = hertz < 0;
    const double v = negative ? -hertz : hertz;
    std::uint32_t id;
    double shown;
    if (v >= 1e9) {
        id = 440, shown = v / 1e9;
    } else if (v >= 1e8) {
        id = 441, shown = v / 1e6;
    } else if (v >= 1e7) {
        id = 442, shown = v / 1e6;
    } else if (v >= 1e6) {
        id = 443, shown = v / 1e6;
    } else if (v >= 1e5) {
        id = 444, shown = v / 1e3;
    } else if (v >= 1e4) {
        id = 445, shown = v / 1e3;
    } else if (v >= 1e3) {
        id = 446, shown = v / 1e3;
    } else if (v >= 100) {
        id = 447, shown = v;
    } else if (v >= 10) {
        id = 448, shown = v;
    } else {
        id = 449, shown = v;
    }
    std::wstring text = FormatResourceString(id, shown);
    return negative ? L"-" + text : text;
}

std::wstring FormatEngineering(std::int64_t hertz) {
    return FormatEngineering(static_cast<double>(hertz));
}

// A forced scale sets the smallest unit, not the exact one. With 3, 500 becomes 0.5 in
// milliseconds, but 2500000 still goes to seconds as 2.5 because the magnitude test comes first.
// Any value other than 3 or 6, such as the -1 used below, leaves the choice to the magnitude.
std::wstring FormatDuration(double microseconds, int forcedScale) {
    const double magnitude = std::fabs(microseconds);
    if (forcedScale == 6 || magnitude >= 1e6) {
        return FormatResourceString(res::kIdsDurationSeconds, microseconds / 1e6);
    }
    if (forcedScale == 3 || magnitude >= 1000) {
        return FormatResourceString(res::kIdsDurationMilliseconds, microseconds / 1000);
    }
    // Microseconds are shown whole and cut, not rounded: 999.9 gives 999.
    return FormatResourceString(res::kIdsDurationMicroseconds, static_cast<long long>(truncated64(microseconds)));
}

std::wstring FormatDuration(std::int64_t microseconds, int forcedScale) {
    return FormatDuration(static_cast<double>(microseconds), forcedScale);
}

std::wstring FormatFixed(double value, int decimals) {
    wchar_t format[32];
    // The doubled percent sign leaves a single one in the result, so 3 decimals produce the format
    // %.3lf for the next call.
    std::swprintf(format, 32, L"%%.%dlf", decimals);
    return FormatWide(format, value);
}

std::wstring FormatInt64(std::int64_t value) {
    // The cast makes the argument match %lld on platforms where the 64-bit type is plain long.
    return FormatWide(L"%lld", static_cast<long long>(value));
}

std::wstring FormatValueType4(std::int32_t value) {
    return FormatResourceString(res::kIdsValueType4, value);
}
std::wstring FormatValueType4(double value) {
    return FormatValueType4(truncated(value));
}
std::wstring FormatValueType5(std::int32_t value) {
    return FormatResourceString(res::kIdsValueType5, value);
}
std::wstring FormatValueType5(double value) {
    return FormatValueType5(truncated(value));
}
std::wstring FormatValueType6(std::int32_t value) {
    return FormatResourceString(res::kIdsValueType6, value);
}
std::wstring FormatValueType6(double value) {
    return FormatValueType6(truncated(value));
}
std::wstring FormatValueType7(std::int32_t value) {
    return FormatResourceString(res::kIdsValueType7, value);
}
std::wstring FormatValueType7(double value) {
    return FormatValueType7(truncated(value));
}
std::wstring FormatValueType11(std::int32_t value) {
    return FormatResourceString(res::kIdsValueType11, value);
}
std::wstring FormatValueType11(double value) {
    return FormatValueType11(truncated(value));
}

std::wstring FormatCount(std::int64_t value) {
    // Everything below 2 takes the first string, which includes 0 and negative counts.
    return FormatResourceString(value < 2 ? res::kIdsCountOne : res::kIdsCountMany, static_cast<long long>(value));
}

std::wstring FormatCount(double value) {
    // The fraction goes before the choice of string, so 1.9 counts as 1.
    return FormatCount(truncated64(value));
}

std::wstring FormatValueRes818(double value) {
    return FormatResourceString(res::kIdsDutyCycleAxisValue, value);
}

std::wstring FormatValueRes318(double value) {
    return FormatResourceString(res::kIdsChartAxisValue, value);
}

std::wstring FormatValueRes453(std::int32_t value) {
    return FormatResourceString(res::kIdsLegendValue, value);
}

std::wstring FormatValueByKind(int kind, double value) {
    switch (kind) {
    case 2: return FormatEngineering(value);
    case 3: return FormatDuration(value, -1);
    case 4: return FormatValueType4(value);
    case 5: return FormatValueType5(value);
    case 6: return FormatValueType6(value);
    case 7: return FormatValueType7(value);
    case 9: return FormatCount(value);
    case 11: return FormatValueType11(value);
    // Kinds without a case, such as 8 or 10, get three decimals here, while the integer overload
    // prints them without any.
    default: return FormatFixed(value, 3);
    }
}

std::wstring FormatValueByKind(int kind, std::int64_t value) {
    switch (kind) {
    case 2: return FormatEngineering(value);
    case 3: return FormatDuration(value, -1);
    case 9: return FormatCount(value);
    case 4:
    case 5:
    case 6:
    case 7:
    // The cast selects the double overload, whose conversion clamps: 5000000000 comes out as
    // 2147483647 instead of wrapping round.
    case 11: return FormatValueByKind(kind, static_cast<double>(value));
    default: return FormatInt64(value);
    }
}

// The offset is the one in force at the given moment, daylight saving included, not today's. It is
// in seconds, positive east of UTC, and 0 if the conversion fails.
std::int32_t LocalZoneOffset(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local)) {
        return 0;
    }
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

// The sum is made in 64 bits because a time near the 32-bit limit plus an offset would overflow.
// Time 0 with offset 19800 gives 05:30 on the wall clock and the zone name UTC+05:30.
std::wstring FormatDateTime(std::int32_t time, std::int32_t zoneOffsetSeconds, const std::wstring& format) {
    // The zone's wall clock is UTC shifted by its offset; the fields say which offset it is.
    const std::time_t shifted = static_cast<std::time_t>(static_cast<std::int64_t>(time) + zoneOffsetSeconds);
    std::tm fields{};
    if (format.empty() || !gmtime_r(&shifted, &fields)) {
        return {};
    }
    fields.tm_isdst = 0;
    fields.tm_gmtoff = zoneOffsetSeconds;
    char zoneName[16];
    // The sign is printed on its own, so the division works on the absolute value: -12600 becomes
    // 210 minutes and then UTC-03:30.
    const int minutes = (zoneOffsetSeconds < 0 ? -zoneOffsetSeconds : zoneOffsetSeconds) / 60;
    std::snprintf(zoneName, sizeof zoneName, "UTC%c%02d:%02d", zoneOffsetSeconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    // The field points into the local array, so the structure must not outlive this call.
    fields.tm_zone = zoneName;
    std::wstring text(256, L'\0');
    // A result of 0 can mean that the buffer was too small, so it grows from 256 through 1024 and
    // 4096 to 16384 characters. A format that produces no characters also returns 0 and ends as
    // empty text after the last attempt.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::size_t n = std::wcsftime(text.data(), text.size(), format.c_str(), &fields);
        if (n > 0) {
            text.resize(n);
            return text;
        }
        text.assign(text.size() * 4, L'\0');
    }
    return {};
}

std::wstring FormatDateTime(std::int32_t time) {
    return FormatDateTime(time, LocalZoneOffset(time), BLocalSettings::Instance().GetDateFormat());
}

std::uint32_t GetTraceCaptionId(int row) {
    switch (row) {
    case 0: return res::kIdsTraceCaption1;
    case 1: return res::kIdsTraceCaption2;
    case 2: return res::kIdsTraceCaption3;
    case 3: return res::kIdsTraceCaption4;
    default: return res::kIdsTraceCaptionOther;
    }
}
