#pragma once

#include <cstdint>
#include <string>

// The time zone the console shows times in: the computer's own, or, during a playback, the zone
// of the computer that made the capture. Nothing here touches the process's time-zone settings
// (other threads read them); views pass OffsetAt to the formatters.
class BDisplayTimeZone {
public:
    // The computer's own zone.
    BDisplayTimeZone() = default;
    // A capture's zone as the recording computer's runtime held it: seconds west of UTC, the
    // daylight-saving flag, the daylight-saving bias in seconds (usually -3600) and the two zone
    // names (copied; null stands for none).
    static BDisplayTimeZone FromCapture(std::int32_t bias, std::int32_t daylight, std::int32_t dstBias,
                                        const char* standardName, const char* daylightName);

    bool IsLocal() const { return local_; }
    std::int32_t GetBias() const { return bias_; }
    std::int32_t GetDaylight() const { return daylight_; }
    std::int32_t GetDstBias() const { return dstBias_; }
    const std::string& GetName(int index) const { return names_[index == 0 ? 0 : 1]; }

    // Seconds east of UTC at that time. A capture's zone keeps daylight saving when its flag is
    // set and the computer's own rules have daylight saving at that time, as the runtime did.
    std::int32_t OffsetAt(std::int64_t time) const;

    bool operator==(const BDisplayTimeZone& other) const;
    bool operator!=(const BDisplayTimeZone& other) const { return !(*this == other); }

private:
    bool local_ = true;         // the computer's own zone
    std::int32_t bias_ = 0;     // s west of UTC
    std::int32_t daylight_ = 0; // daylight-saving flag
    std::int32_t dstBias_ = 0;  // daylight-saving bias, s
    std::string names_[2];      // standard and daylight names
};
