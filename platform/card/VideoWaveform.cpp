#include "platform/card/VideoWaveform.h"

#include "platform/card/PhaseTable.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSync = 4.7e-6, kPicture = 10.5e-6, kFront = 1.5e-6;
constexpr double kBlank = 0.3;
constexpr double kBars[3] = {0.55, 0.95, 0.7};  // the picture's levels, left to right

double hz(double v) { return 2 * VideoWaveform::kDeviationHz * (v - 0.5); }

}  // namespace

VideoWaveform::VideoWaveform(double sampleRateHz, double linePeriodS)
    : fs_(sampleRateHz), lineS_(linePeriodS > 0 ? linePeriodS : kPalLineS) {
    fullLinePhase_ = linePhase(lineS_);
    const double pictureEnd = lineS_ - kFront, bar = (pictureEnd - kPicture) / 3;
    const double edges[7] = {0, kSync, kPicture, kPicture + bar, kPicture + 2 * bar, pictureEnd, lineS_};
    const double levels[6] = {0.0, kBlank, kBars[0], kBars[1], kBars[2], kBlank};
    for (int k = 0; k < 7; ++k)
        edges_[k] = edges[k];
    for (int k = 0; k < 6; ++k)
        pieceHz_[k] = hz(levels[k]);
}

double VideoWaveform::linePhase(double t) const {
    // The level is constant piece by piece: sync, blanking, three bars, front porch.
    const double pictureEnd = lineS_ - kFront, bar = (pictureEnd - kPicture) / 3;
    const double edges[] = {0, kSync, kPicture, kPicture + bar, kPicture + 2 * bar, pictureEnd, lineS_};
    const double levels[] = {0.0, kBlank, kBars[0], kBars[1], kBars[2], kBlank};
    double ph = 0;
    for (int k = 0; k < 6 && t > edges[k]; ++k)
        ph += 2 * kPi * hz(levels[k]) * (std::min(t, edges[k + 1]) - edges[k]);
    return ph;
}

void VideoWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const PhaseTable& table = PhaseTable::get();
    if (index0 + first != next_ || offsetHz != nextOffsetHz_) {
        // A run that does not continue the last one: its phase in closed form.
        const double t = double(index0 + first) / fs_;
        const double lines = std::floor(t / lineS_);
        into_ = t - lines * lineS_;
        const double whole = std::fmod(lines * std::fmod(fullLinePhase_, 2 * kPi), 2 * kPi);
        const double cycles = std::fmod(offsetHz * t, 1.0) + (whole + linePhase(into_)) / (2 * kPi);
        phase_ = PhaseTable::cycles(cycles);
        piece_ = 0;
        while (piece_ < 5 && into_ >= edges_[piece_ + 1])
            ++piece_;
    }
    const double dt = 1.0 / fs_;
    uint32_t step = PhaseTable::step((offsetHz + pieceHz_[piece_]) / fs_);
    for (uint32_t n = first; n < end; ++n) {
        i[n] += amplitude * table.cos(phase_);
        q[n] += amplitude * table.sin(phase_);
        phase_ += step;
        into_ += dt;
        if (into_ >= edges_[piece_ + 1]) {
            if (++piece_ == 6) {
                piece_ = 0;
                into_ -= lineS_;
            }
            step = PhaseTable::step((offsetHz + pieceHz_[piece_]) / fs_);
        }
    }
    next_ = index0 + end;
    nextOffsetHz_ = offsetHz;
}

}  // namespace platform
