/*
 * Turns seconds, sizes and times into display text. Spans and sizes first choose a resource string
 * by magnitude and then fill it in. Times go through wcsftime, after a zone other than the
 * computer's own has been applied by shifting the time and writing its name into the pattern.
 */
#include "kestrane/src/dialogs/CaptureFormat.h"

#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/session/BDisplayTimeZone.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <cstdio>
#include <ctime>
#include <cwchar>

std::wstring FormatSpanPattern(const std::wstring& pattern, std::int64_t seconds) {
    // A negative duration shows as zero.
    if (seconds < 0) seconds = 0;
    const std::int64_t days = seconds / 86400;
    // Each field is the remainder within the next larger unit: 3725 seconds give hours 1, minutes
    // 62 % 60 = 2 and seconds 5.
    const int hours = static_cast<int>(seconds / 3600 % 24);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    std::wstring out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone % at the end has no letter after it and is copied as it stands.
        if (pattern[i] != L'%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        wchar_t buffer[32];
        switch (pattern[++i]) {
        case L'D': std::swprintf(buffer, 32, L"%lld", static_cast<long long>(days)); out += buffer; break;
        case L'H': std::swprintf(buffer, 32, L"%02d", hours); out += buffer; break;
        case L'M': std::swprintf(buffer, 32, L"%02d", minutes); out += buffer; break;
        case L'S': std::swprintf(buffer, 32, L"%02d", secs); out += buffer; break;
        case L'%': out += L'%'; break;
        // An unknown letter keeps its %, so a mistake in a pattern stays visible.
        default: out += L'%'; out += pattern[i]; break;
        }
    }
    return out;
}

std::wstring FormatTimeSpan(std::int32_t seconds) {
    std::uint32_t pattern = res::kIdsSpanSeconds;
    // Whole-number division puts the limits at exact multiples: 3599 seconds still use the minutes
    // pattern and 3600 the hours one.
    if (seconds / 86400 > 0) pattern = res::kIdsSpanDays;
    else if (seconds / 3600 > 0) pattern = res::kIdsSpanHours;
    else if (seconds / 60 > 0) pattern = res::kIdsSpanMinutes;
    return FormatSpanPattern(LoadResString(pattern), seconds);
}

std::wstring FormatByteSize(std::int32_t size) {
    const double x = size;
    // The limits themselves stay in the smaller unit: 1,048,576 shows as 1,024 of the middle unit.
    if (x > 1048576.0) return FormatResourceString(res::kIdsSizeMega, x / 1048576.0);
    if (x > 1024.0) return FormatResourceString(res::kIdsSizeKilo, x / 1024.0);
    return FormatResourceString(res::kIdsSizeUnits, x);
}

std::wstring FormatLocalTime(std::int64_t time, const std::wstring& format) {
    return FormatDisplayTime(time, format, BDisplayTimeZone());
}

std::wstring FormatDisplayTime(std::int64_t time, const std::wstring& format, const BDisplayTimeZone& zone) {
    if (format.empty()) return {};
    std::tm parts{};
    std::wstring pattern = format;
    if (zone.IsLocal()) {
        const std::time_t t = static_cast<std::time_t>(time);
        if (!localtime_r(&t, &parts)) return {};
    } else {
        const std::int32_t offset = zone.OffsetAt(time);
        // gmtime_r adds no zone of its own, so shifting the time by the offset first yields the
        // wall clock of the capture's zone.
        const std::time_t shifted = static_cast<std::time_t>(time + offset);
        if (!gmtime_r(&shifted, &parts)) return {};
        // The capture's own zone name: standard unless daylight saving moved the offset.
        const bool daylight = offset != -zone.GetBias();
        std::wstring name = common::TextCodec::fromUtf8(zone.GetName(daylight ? 1 : 0));
        // The name becomes part of a wcsftime pattern, so a % in it has to be doubled.
        std::wstring escaped;
        for (wchar_t c : name) {
            escaped += c;
            if (c == L'%') escaped += L'%';
        }
        std::wstring replaced;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            // Letters are taken in pairs, so the second % of "%%" is never read as the start of
            // "%Z".
            if (pattern[i] == L'%' && i + 1 < pattern.size()) {
                if (pattern[i + 1] == L'Z') {
                    replaced += escaped;
                } else {
                    replaced += pattern[i];
                    replaced += pattern[i + 1];
                }
                ++i;
            } else {
                replaced += pattern[i];
            }
        }
        pattern = replaced;
    }
    wchar_t buffer[261] = {};
    // 0 means the text did not fit into 260 characters plus terminator, or came out empty; both
    // give an empty result.
    if (std::wcsftime(buffer, 261, pattern.c_str(), &parts) == 0) return {};
    return buffer;
}
