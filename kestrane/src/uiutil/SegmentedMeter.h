#pragma once

#include "kestrane/src/uiutil/UiColors.h"

#include <map>

// The arithmetic of the segmented level meter: a range (negative ranges are shifted by an offset
// as the underlying control stores them), a position, a number of segments, and colours chosen by
// value thresholds.
class SegmentedMeter {
public:
    struct Rect {
        int left, top, right, bottom;
    };

    SegmentedMeter() { ResetColors(); }

    void SetSegmentCount(int count) { segmentCount_ = count < 1 ? 1 : count; }
    int SegmentCount() const { return segmentCount_; }
    // Inserts the pair, or replaces the colour of that threshold.
    void SetThresholdColor(int threshold, ColorRef colour) { thresholds_[threshold] = colour; }
    // One threshold, 0 -> RGB(128, 0, 0), and one segment.
    void ResetColors();
    const std::map<int, ColorRef>& Thresholds() const { return thresholds_; }
    void SetBackground(ColorRef colour) { background_ = colour; }
    ColorRef Background() const { return background_; }

    // The offset becomes |lower| when upper is negative, else 0.
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const {
        lower = lower_;
        upper = upper_;
    }
    int Offset() const { return offset_; }
    // The position is kept within the range, as the underlying control keeps it.
    void SetPos(int position);
    int GetPos() const { return stored_ - offset_; }

    // The whole part of ((position + offset) / step + 1/2), step = (upper - lower) / segments.
    int FilledSegments() const;
    // The colour of a filled segment: that of the largest threshold at most
    // lower + (upper - lower) x i / segments (integer division) + step; the background without one.
    ColorRef SegmentColor(int index) const;
    // Segment i's outline within a client rectangle, shrunk 1 pixel at the sides and 2 at top and
    // bottom.
    Rect SegmentRect(int index, const Rect& client) const;

private:
    double Step() const { return static_cast<double>(upper_ - lower_) / segmentCount_; }

    int segmentCount_ = 1;
    std::map<int, ColorRef> thresholds_;
    ColorRef background_ = MakeRgb(240, 240, 240);
    int offset_ = 0;
    int lower_ = 0;
    int upper_ = 1;
    int stored_ = 0; // the position as the control stores it (with the offset)
};
