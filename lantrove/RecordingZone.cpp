/*
 * Turns seconds since 1970 into the broken-down time, zone name or text of a capture's stored
 * zone, by arithmetic on its offset. name and format both go through parts, which asks daylightAt
 * whether the hour of daylight-saving time applies. daylightAt finds its Sundays with the date
 * helpers above it.
 */
#include "lantrove/RecordingZone.h"

#include <cwchar>
#include <vector>

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March here, so a leap day falls at the end of its year. For
    // 1970-01-01 the year becomes 1969, giving era 4, day 135080 of that era and 584388 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned shifted = m > 2 ? m - 3 : m + 9; // months from March
    const unsigned doy = (153 * shifted + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 0 for Sunday.
int weekday(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

// The day of the n-th Sunday of a month.
std::int64_t nthSunday(std::int64_t y, unsigned m, int n)
{
    const std::int64_t first = daysFromCivil(y, m, 1);
    // The outer remainder keeps a month that begins on a Sunday from losing a week. March 2023
    // begins on a Wednesday (3), so its second Sunday is the 1st + 4 + 7, the 12th.
    return first + (7 - weekday(first)) % 7 + 7 * (n - 1);
}

std::int64_t lastSunday(std::int64_t y, unsigned m, unsigned lastDay)
{
    const std::int64_t last = daysFromCivil(y, m, lastDay);
    return last - weekday(last);
}

// The zone names come from the file: control characters are not shown, and a name is at most
// as long as the runtime's own.
std::string shownName(const std::optional<std::string>& name)
{
    std::string out;
    if (!name)
        return out;
    for (char c : *name) {
        if (out.size() == 63)
            break;
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    return out;
}

std::wstring widened(const char* text)
{
    std::wstring out;
    // Going through unsigned char keeps bytes from 0x80 up from turning into negative wide
    // characters.
    for (; text && *text; ++text)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

} // namespace

RecordingZone::RecordingZone(std::int32_t bias, std::int32_t daylight, const std::optional<std::string>& standardName,
                             const std::optional<std::string>& daylightName)
    : stored_(bias != -1), bias_(bias), daylight_(daylight != 0),
      names_{shownName(standardName), shownName(daylightName)}
{
}

bool RecordingZone::daylightAt(std::int64_t l)
{
    // Rounds down for times before 1970 too: -1 belongs to day -1, not day 0.
    const std::int64_t day = l >= 0 ? l / 86400 : (l - 86399) / 86400;
    // The year of that day.
    std::tm parts{};
    const std::time_t noon = static_cast<std::time_t>(day * 86400 + 43200);
    if (!gmtime_r(&noon, &parts))
        return false;
    const std::int64_t y = parts.tm_year + 1900;
    std::int64_t begin, end; // local standard seconds
    if (y >= 2007) {
        begin = nthSunday(y, 3, 2) * 86400 + 2 * 3600;
        // The change back comes at 02:00 daylight time, which is 01:00 on the standard clock that
        // l is measured by.
        end = nthSunday(y, 11, 1) * 86400 + 1 * 3600;
    } else {
        begin = nthSunday(y, 4, 1) * 86400 + 2 * 3600;
        end = lastSunday(y, 10, 31) * 86400 + 1 * 3600;
    }
    return l >= begin && l < end;
}

bool RecordingZone::parts(std::int64_t t, std::tm& out) const
{
    out = std::tm{};
    if (!stored_) {
        const std::time_t v = static_cast<std::time_t>(t);
        return localtime_r(&v, &out) != nullptr;
    }
    const std::int64_t standard = t - bias_;
    const bool dst = daylight_ && daylightAt(standard);
    // With a bias of -3600 in summer the offset is 3600 + 3600 = 7200 s. The bias is widened
    // before its sign is turned, as the lowest 32-bit value has no positive counterpart.
    const std::int64_t offset = -static_cast<std::int64_t>(bias_) + (dst ? 3600 : 0);
    const std::time_t shifted = static_cast<std::time_t>(t + offset);
    if (!gmtime_r(&shifted, &out))
        return false;
    // These fields must be set after gmtime_r, which fills them in for UTC. tm_zone points into
    // names_, so this object has to outlive the use of out.
    out.tm_isdst = dst ? 1 : 0;
    out.tm_gmtoff = static_cast<long>(offset);
    out.tm_zone = names_[dst ? 1 : 0].c_str();
    return true;
}

std::wstring RecordingZone::name(std::int64_t t) const
{
    std::tm p{};
    if (!parts(t, p))
        return {};
    return widened(p.tm_zone);
}

std::wstring RecordingZone::format(std::int64_t t, const std::wstring& pattern, std::size_t maxChars) const
{
    std::tm p{};
    if (pattern.empty() || maxChars == 0 || !parts(t, p))
        return {};
    // One place more than maxChars, for the terminator that wcsftime writes.
    std::vector<wchar_t> text(maxChars + 1);
    const std::size_t n = std::wcsftime(text.data(), text.size(), pattern.c_str(), &p);
    return n == 0 ? std::wstring() : std::wstring(text.data(), n);
}
