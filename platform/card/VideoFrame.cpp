/*
 * Builds a frame's level pieces once, in time order, and answers look-ups on them. The constructor
 * walks the half-lines, each appending its pieces through add, then fixes the end time and forms
 * the running integral. of() shares finished frames between callers by exact line period, and
 * nothing alters a frame after construction.
 */
#include "platform/card/VideoFrame.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBackPorchEnd = 10.5e-6, kFront = 1.5e-6;
constexpr int kSteps = 24;  // picture steps a line
constexpr int kBars = 3;    // picture cycles a line

}  // namespace

VideoFrame::VideoFrame(double lineS) : lines_(lineS < 63.9e-6 ? 525 : 625), lineS_(lineS) {
    for (int h = 0; h < 2 * lines_; ++h)
        addHalfLine(h);
    // Thousands of added durations drift slightly; the last boundary must equal frameS() for
    // wrapping to the next frame to be exact.
    start_.back() = frameS();  // rounding of the sums
    levelSum_.assign(size() + 1, 0.0);
    for (size_t k = 0; k < size(); ++k)
        levelSum_[k + 1] = levelSum_[k] + level_[k] * (start_[k + 1] - start_[k]);
}

std::shared_ptr<const VideoFrame> VideoFrame::of(double lineS) {
    static std::mutex mutex;
    static std::map<double, std::shared_ptr<const VideoFrame>> kept;
    {
        std::lock_guard lock(mutex);
        if (auto it = kept.find(lineS); it != kept.end())
            return it->second;
    }
    // Built outside the lock, so two threads may build the same frame; emplace keeps the first and
    // both get that one.
    auto frame = std::make_shared<const VideoFrame>(lineS);
    std::lock_guard lock(mutex);
    // Callers holding a frame keep it alive through their shared pointer.
    if (kept.size() >= 64)
        kept.clear();
    return kept.emplace(lineS, std::move(frame)).first->second;
}

void VideoFrame::add(double durationS, double level, bool burst) {
    // Equal neighbours merge, but a burst stays its own piece because its sine is timed from the
    // piece's start.
    if (!burst && !level_.empty() && level_.back() == level && !burst_.back()) {
        start_.back() += durationS;
        return;
    }
    level_.push_back(level);
    burst_.push_back(burst);
    start_.push_back(start_.back() + durationS);
}

void VideoFrame::addBackPorch(double untilS) {
    const double burstS = burstCycles() / subcarrierHz();
    add(burstStartS() - kLineSyncS, kBlank);
    add(burstS, kBlank, true);
    add(untilS - burstStartS() - burstS, kBlank);
}

void VideoFrame::addHalfLine(int h) {
    const int fields[] = {0, lines_, 2 * lines_};  // half-lines where fields start (the second mid-line when lines are odd)
    const int p = pulsesOfEachKind();
    const double half = lineS_ / 2;
    auto interval = [&](int half) {  // -1 equalizing, +1 broad, 0 neither
        for (int f : fields) {
            const int r = half - f;
            if (r >= -p && r < 2 * p)
                return r >= 0 && r < p ? 1 : -1;
        }
        return 0;
    };
    if (const int kind = interval(h)) {
        if (kind > 0) {
            add(half - kLineSyncS, 0);
            add(kLineSyncS, kBlank);
        } else {
            add(kEqualizingS, 0);
            add(half - kEqualizingS, kBlank);
        }
        return;
    }
    const bool first = h % 2 == 0;
    if (!first) {
        if (interval(h - 1))  // the line's first half was a pulse: no line sync in the second
            add(half, kBlank);
        return;
    }
    add(kLineSyncS, 0);
    if (interval(h + 1)) {
        add(half - kLineSyncS, kBlank);
        return;
    }
    // A whole line: blank within a field's first lines, else the picture.
    const int fromField = h >= lines_ ? h - lines_ : h;
    if (fromField < 2 * kBlankLines) {
        addBackPorch(lineS_);
        return;
    }
    // At 64 us the picture runs from 10.5 to 62.5 us, so a step is about 2.17 us.
    const double pictureEnd = lineS_ - kFront, step = (pictureEnd - kBackPorchEnd) / kSteps;
    addBackPorch(kBackPorchEnd);
    for (int k = 0; k < kSteps; ++k) {
        const double v = 0.5 + 0.4 * std::sin(2 * kPi * kBars * (k + 0.5) / kSteps);
        add(step, kBlank + (1 - kBlank) * v);
    }
    add(kFront, kBlank);
}

size_t VideoFrame::pieceAt(double t) const {
    // The first start beyond t, less one; a t at or past the frame's end gives the last piece.
    const auto it = std::upper_bound(start_.begin(), start_.end(), t);
    const size_t k = it == start_.begin() ? 0 : size_t(it - start_.begin()) - 1;
    return std::min(k, size() - 1);
}

}  // namespace platform
