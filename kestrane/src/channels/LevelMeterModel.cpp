/*
 * Turns a level and a peak into segment colours, a marker position and scale labels. SetLevel
 * keeps both values current, and the drawing queries derive everything from them and the range,
 * using integer arithmetic throughout.
 */
#include "kestrane/src/channels/LevelMeterModel.h"

#include <algorithm>

namespace {
constexpr int kTopMargin = 10, kSegmentHeight = 3, kSegmentGap = 2;
}

LevelMeterModel::Colour LevelMeterModel::SetLevel(int level) {
    level_ = std::clamp(level, min_, max_);
    peak_ = std::max(peak_, level_);
    return ZoneOf(level_);
}

void LevelMeterModel::SetRange(int a, int b) {
    min_ = std::min(a, b);
    max_ = std::max(a, b);
    level_ = peak_ = min_;
}

// The default range of 120 gives 2 per segment. The lower limit of 1 keeps PeakIndex from dividing
// by zero on a narrow range.
int LevelMeterModel::Step() const { return std::max(1, (max_ - min_) / kSegments); }

LevelMeterModel::Colour LevelMeterModel::ZoneOf(int level) const {
    // An empty range would divide by zero below.
    if (max_ == min_) return kHigh;
    // With -120 to 0, a level of -60 gives 30, the first middle value, and -30 gives 45, the first
    // high one.
    const int z = (level - min_) * kSegments / (max_ - min_);
    if (z >= kHighStart) return kHigh;
    return z < kMiddleStart ? kLow : kMiddle;
}

LevelMeterModel::Colour LevelMeterModel::SegmentColour(int k) const {
    if (level_ < k * Step() + min_) return kUnlit;
    if (k < kMiddleStart) return kLow;
    return k < kHighStart ? kMiddle : kHigh;
}

int LevelMeterModel::PeakIndex() const {
    // Truncates towards zero: one below the minimum still marks the bottom segment.
    const int index = (peak_ - min_) / Step();
    // A peak at the maximum of the default range gives 60, one past the last segment, hence the
    // cap at 59.
    return index < 0 ? -1 : std::min(index, kSegments - 1);
}

LevelMeterModel::Rect LevelMeterModel::SegmentRect(int k) {
    // Rows count from the top, segments from the bottom: segment 59 starts at y 9, segment 0 at
    // 304.
    const int row = kSegments - 1 - k;
    const Rect column = SegmentColumn();
    const int top = column.top + row * (kSegmentHeight + kSegmentGap);
    return {column.left, top, column.right, top + kSegmentHeight};
}

LevelMeterModel::Rect LevelMeterModel::PeakRect(int k) {
    const Rect segment = SegmentRect(k);
    const Rect column = PeakColumn();
    return {column.left, segment.top - 1, column.right, segment.bottom + 1};
}

std::vector<LevelMeterModel::Label> LevelMeterModel::Labels() const {
    const Rect scale = ScaleColumn();
    // The default range puts 0 at y 10, -20 at 59 and so on to -120 at 304.
    const int spacing = (scale.bottom - scale.top) / (kLabels - 1);
    const int valueStep = (max_ - min_) / (kLabels - 1);
    std::vector<Label> labels;
    for (int i = 0; i < kLabels; ++i) labels.push_back({kTopMargin + i * spacing, max_ - i * valueStep});
    return labels;
}
