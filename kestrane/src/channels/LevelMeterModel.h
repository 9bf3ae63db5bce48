#pragma once

#include <string>
#include <vector>

// The device finder's level meter: 60 segments lit up to the current level in three colour zones,
// a peak marker that stays at the highest level until reset, and seven labelled scale ticks. No
// window: the widget paints this.
class LevelMeterModel {
public:
    enum Colour { kUnlit, kLow, kMiddle, kHigh };
    static constexpr int kSegments = 60, kLabels = 7;
    static constexpr int kMiddleStart = 30, kHighStart = 45;
    static constexpr int kWidth = 111, kHeight = 325;

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect&) const = default;
    };
    struct Label {
        int y = 0;
        int value = 0;
    };

    // Clamps the level into the range, raises the peak to it, and answers the zone colour.
    Colour SetLevel(int level);
    // Not clamped: a peak outside the range shows no marker or the top one.
    void SetPeak(int peak) { peak_ = peak; }
    void ResetPeak() { peak_ = min_; }
    // Either order; level and peak go to the minimum.
    void SetRange(int a, int b);

    int Level() const { return level_; }
    int Peak() const { return peak_; }
    int Minimum() const { return min_; }
    int Maximum() const { return max_; }

    // The zone of a level (not of a segment).
    Colour ZoneOf(int level) const;
    // Segment k (0 at the bottom): unlit below its lower bound, else its zone's colour.
    Colour SegmentColour(int k) const;
    // The segment the peak marker stands on; -1 for none.
    int PeakIndex() const;
    // Segment k's rectangle, and the marker's around it.
    static Rect SegmentRect(int k);
    static Rect PeakRect(int k);
    static Rect SegmentColumn() { return {73, 9, 101, 307}; }
    static Rect PeakColumn() { return {70, 8, 104, 308}; }
    static Rect ScaleColumn() { return {55, 10, 66, 308}; }
    // The scale's ticks from the top: maximum down to minimum.
    std::vector<Label> Labels() const;

private:
    int Step() const;

    int min_ = -120;
    int max_ = 0;
    int level_ = -120;
    int peak_ = -120;
};
