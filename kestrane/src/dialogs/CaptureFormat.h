#pragma once

#include <cstdint>
#include <string>

class BDisplayTimeZone;

// Durations and file sizes as the capture dialogs and the status texts show them.

// A duration through the time-span pattern of its magnitude: 529 with whole days, else 553 with
// whole hours, 554 with whole minutes, 555 otherwise. Patterns use %D (days), %H, %M, %S (two
// digits within the day, hour and minute) and %%.
std::wstring FormatTimeSpan(std::int32_t seconds);
// A size in the caller's unit: 558 with size / 1,048,576 above 1,048,576, else 557 with size /
// 1,024 above 1,024, else 556 with size.
std::wstring FormatByteSize(std::int32_t size);
// A time-span pattern applied to a duration.
std::wstring FormatSpanPattern(const std::wstring& pattern, std::int64_t seconds);
// A time in a strftime format (at most 260 characters) in the zone times are shown in: the
// computer's own, or a playback's capture zone (whose %Z is its own name); empty when it does not
// fit.
std::wstring FormatDisplayTime(std::int64_t time, const std::wstring& format, const BDisplayTimeZone& zone);
std::wstring FormatLocalTime(std::int64_t time, const std::wstring& format);
