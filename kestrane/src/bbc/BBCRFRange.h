#pragma once

#include <cstdint>

// A frequency range in Hz: a start and a span (end = start + span).
class BBCRFRange {
public:
    BBCRFRange() = default;
    BBCRFRange(std::int64_t startHz, std::int64_t spanHz) : start_(startHz), span_(spanHz) {}
    BBCRFRange(const BBCRFRange&) = default;
    BBCRFRange& operator=(const BBCRFRange&) = default;
    virtual ~BBCRFRange() = default;

    void Set(std::int64_t startHz, std::int64_t spanHz);
    void SetStartEnd(std::int64_t startHz, std::int64_t endHz);

    std::int64_t GetStartHz() const { return start_; }
    std::int64_t GetEndHz() const { return start_ + span_; }
    // Halving truncates towards zero.
    std::int64_t GetCenterHz() const { return start_ + span_ / 2; }
    std::int64_t GetSpanHz() const { return span_; }

    // Inclusive at both ends.
    bool Contains(std::int64_t frequencyHz) const;
    // True when this range lies inside the other widened by a tenth of its span on each side.
    bool IsWithin(const BBCRFRange& other) const;
    std::int64_t DistanceFromCenter(std::int64_t frequencyHz) const;

private:
    std::int64_t start_ = 0; // lower edge, Hz
    std::int64_t span_ = 0;  // width, Hz
};
