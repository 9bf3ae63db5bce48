#pragma once

#include <cstdint>
#include <string>

// The texts of numbers that plots, charts, readouts and property items show. Units and number
// forms are formats of the language module (ResourceText.h); these functions pick the format and
// the scale. Numbers are formatted in the C conventions whatever the process's locale.

// Hz with a magnitude prefix (GHz, MHz, kHz, Hz); a negative value gets a leading minus sign.
std::wstring FormatEngineering(double hertz);
std::wstring FormatEngineering(std::int64_t hertz);
// Microseconds as s, ms or microseconds; forcedScale 6 or 3 forces seconds or milliseconds,
// -1 lets the magnitude decide.
std::wstring FormatDuration(double microseconds, int forcedScale);
std::wstring FormatDuration(std::int64_t microseconds, int forcedScale);
// The text of a value of one unit kind (2 frequency, 3 duration, 4 to 7 and 11 whole-number
// units, 9 counts, any other a plain number).
std::wstring FormatValueByKind(int kind, double value);
std::wstring FormatValueByKind(int kind, std::int64_t value);
std::wstring FormatFixed(double value, int decimals);
std::wstring FormatInt64(std::int64_t value);
// Whole-number units; a real value is cut toward zero first.
std::wstring FormatValueType4(std::int32_t value);
std::wstring FormatValueType4(double value);
std::wstring FormatValueType5(std::int32_t value);
std::wstring FormatValueType5(double value);
std::wstring FormatValueType6(std::int32_t value);
std::wstring FormatValueType6(double value);
std::wstring FormatValueType7(std::int32_t value);
std::wstring FormatValueType7(double value);
std::wstring FormatValueType11(std::int32_t value);
std::wstring FormatValueType11(double value);
// "n devices", or the singular form below 2.
std::wstring FormatCount(std::int64_t value);
std::wstring FormatCount(double value);
std::wstring FormatValueRes818(double value);
std::wstring FormatValueRes318(double value);
std::wstring FormatValueRes453(std::int32_t value);

// Seconds east of UTC of the local time zone at that moment (daylight saving included).
std::int32_t LocalZoneOffset(std::int64_t time);
// The time (seconds since 1970) in a zone given by its offset from UTC, formatted with a
// strftime-style format (%z and %Z name that offset). Never consults or changes the process's
// time-zone setting, so a playback can show a capture's own zone.
std::wstring FormatDateTime(std::int32_t time, std::int32_t zoneOffsetSeconds, const std::wstring& format);
// The same with the user's date format of the local settings, in the local zone.
std::wstring FormatDateTime(std::int32_t time);

// The string id of a trace row's caption.
std::uint32_t GetTraceCaptionId(int row);
