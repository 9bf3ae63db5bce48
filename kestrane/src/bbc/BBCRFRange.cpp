/*
 * Sets and compares frequency ranges held as a start and a span, so the end is worked out on each
 * call rather than stored.
 */
#include "kestrane/src/bbc/BBCRFRange.h"

void BBCRFRange::Set(std::int64_t startHz, std::int64_t spanHz) {
    start_ = startHz;
    span_ = spanHz;
}

void BBCRFRange::SetStartEnd(std::int64_t startHz, std::int64_t endHz) {
    start_ = startHz;
    span_ = endHz - startHz;
}

bool BBCRFRange::Contains(std::int64_t frequencyHz) const {
    return start_ <= frequencyHz && frequencyHz <= GetEndHz();
}

bool BBCRFRange::IsWithin(const BBCRFRange& other) const {
    // Integer division: a 100 MHz span allows 10 MHz beyond each edge, a span under 10 Hz allows
    // none.
    const std::int64_t tenth = other.span_ / 10;
    return start_ >= other.start_ - tenth && GetEndHz() <= other.GetEndHz() + tenth;
}

std::int64_t BBCRFRange::DistanceFromCenter(std::int64_t frequencyHz) const {
    const std::int64_t d = frequencyHz - GetCenterHz();
    return d < 0 ? -d : d;
}
