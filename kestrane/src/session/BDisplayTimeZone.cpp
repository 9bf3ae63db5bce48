/*
 * Turns a zone's stored figures into an offset from UTC and compares zones. A zone is either the
 * computer's own, answered by LocalZoneOffset, or a captured one worked out from its bias.
 */
#include "kestrane/src/session/BDisplayTimeZone.h"

#include "kestrane/src/format/ValueFormat.h"

#include <ctime>

BDisplayTimeZone BDisplayTimeZone::FromCapture(std::int32_t bias, std::int32_t daylight, std::int32_t dstBias,
                                               const char* standardName, const char* daylightName) {
    BDisplayTimeZone zone;
    zone.local_ = false;
    zone.bias_ = bias;
    zone.daylight_ = daylight;
    zone.dstBias_ = dstBias;
    zone.names_[0] = standardName ? standardName : "";
    zone.names_[1] = daylightName ? daylightName : "";
    return zone;
}

std::int32_t BDisplayTimeZone::OffsetAt(std::int64_t time) const {
    if (local_) return LocalZoneOffset(time);
    // The bias counts west and the result east, hence the sign: a bias of 18000 gives -18000, and
    // in daylight time a dstBias of -3600 makes it -14400.
    std::int32_t offset = -bias_;
    if (daylight_ != 0) {
        const std::time_t t = static_cast<std::time_t>(time);
        std::tm local{};
        if (localtime_r(&t, &local) && local.tm_isdst > 0) offset -= dstBias_;
    }
    return offset;
}

bool BDisplayTimeZone::operator==(const BDisplayTimeZone& other) const {
    if (local_ != other.local_) return false;
    if (local_) return true;
    return bias_ == other.bias_ && daylight_ == other.daylight_ && dstBias_ == other.dstBias_ &&
           names_[0] == other.names_[0] && names_[1] == other.names_[1];
}
