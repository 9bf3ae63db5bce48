/*
 * Turns a position in a range into a number of filled segments, and a segment index into a colour
 * and a rectangle.
 */
#include "kestrane/src/uiutil/SegmentedMeter.h"

#include <cmath>
#include <cstdlib>

void SegmentedMeter::ResetColors() {
    thresholds_.clear();
    thresholds_[0] = MakeRgb(128, 0, 0);
    segmentCount_ = 1;
}

void SegmentedMeter::SetRange32(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // For the range -100..-20 the offset is 100, so position -60 is stored as 40.
    offset_ = upper < 0 ? std::abs(lower) : 0;
    SetPos(GetPos());
}

void SegmentedMeter::SetPos(int position) {
    int stored = position + offset_;
    const int low = lower_ + offset_;
    const int high = upper_ + offset_;
    if (low <= high) {
        if (stored < low) stored = low;
        if (stored > high) stored = high;
    }
    stored_ = stored;
}

int SegmentedMeter::FilledSegments() const {
    const double step = Step();
    if (step == 0.0) return 0;
    // Rounds to the nearest segment: with range 0..100 and 10 segments, position 34 fills 3 and 35
    // fills 4.
    const double filled = std::floor((GetPos() + offset_) / step + 0.5);
    if (filled < 0) return 0;
    return filled > segmentCount_ ? segmentCount_ : static_cast<int>(filled);
}

ColorRef SegmentedMeter::SegmentColor(int index) const {
    const double value = lower_ + (upper_ - lower_) * index / segmentCount_ + Step();
    ColorRef colour = background_;
    // The map is sorted by threshold, so the loop can stop at the first one above value.
    for (const auto& [threshold, c] : thresholds_) {
        if (threshold <= value) colour = c;
        else break;
    }
    return colour;
}

SegmentedMeter::Rect SegmentedMeter::SegmentRect(int index, const Rect& client) const {
    const int width = (client.right - client.left) / segmentCount_;
    const int left = client.left + 1 + index * width;
    return {left + 1, client.top + 2, left + width - 1, client.bottom - 2};
}
