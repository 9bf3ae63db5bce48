#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The time zone a capture's header stores about the recording computer, applied to times by
// arithmetic on its offset. The process's TZ and the runtime's zone state are never changed: a
// file manager runs other threads that read them.
class RecordingZone {
public:
    // bias: seconds west of UTC, -1 when the capture stores no zone (the computer's own zone is
    // used then); daylight: the zone keeps daylight-saving time, one hour ahead on the rules of a
    // "STD<h>DST" zone; the two names as stored (8-bit, possibly absent).
    RecordingZone(std::int32_t bias, std::int32_t daylight, const std::optional<std::string>& standardName,
                  const std::optional<std::string>& daylightName);

    // The broken-down time at t (seconds since 1970) with tm_isdst, tm_gmtoff and tm_zone set
    // (tm_zone points into this object); false when t cannot be broken down.
    bool parts(std::int64_t t, std::tm& out) const;
    // The zone's name at t: the stored name of its daylight state, or the computer's own.
    std::wstring name(std::int64_t t) const;
    // t in strftime codes; empty when the text would exceed maxChars.
    std::wstring format(std::int64_t t, const std::wstring& pattern, std::size_t maxChars) const;

    // Whether local standard time l (seconds since 1970) lies within daylight-saving time on the
    // rules a "STD<h>DST" zone follows: from 2007 the second Sunday of March 02:00 to the first
    // Sunday of November 02:00 daylight time, before that the first Sunday of April to the last
    // Sunday of October.
    static bool daylightAt(std::int64_t localStandard);

private:
    bool stored_;           // the capture stores its zone
    std::int32_t bias_;     // s west of UTC
    bool daylight_;         // the stored zone keeps daylight-saving time
    std::string names_[2];  // standard and daylight names, shown as stored
};
