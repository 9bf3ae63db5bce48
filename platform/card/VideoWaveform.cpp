#include "platform/card/VideoWaveform.h"

#include "platform/card/PhaseTable.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSync = 4.7e-6, kPicture = 10.5e-6, kFront = 1.5e-6;
constexpr double kBlank = 0.3;
constexpr int kBars = 3;  // picture cycles a line

}  // namespace

double VideoWaveform::deviationHz(double bandwidthHz) { return std::max(kMinDeviationHz, bandwidthHz / 2 - kSoundHz); }

VideoWaveform::VideoWaveform(double sampleRateHz, double linePeriodS, double bandwidthHz)
    : fs_(sampleRateHz), lineS_(linePeriodS > 0 ? linePeriodS : kPalLineS), deviationHz_(deviationHz(bandwidthHz)) {
    auto hz = [this](double v) { return 2 * deviationHz_ * (v - 0.5); };
    const double pictureEnd = lineS_ - kFront, step = (pictureEnd - kPicture) / kSteps;
    edges_[0] = 0;
    edges_[1] = kSync;
    pieceHz_[0] = hz(0.0);
    pieceHz_[1] = hz(kBlank);
    for (int k = 0; k < kSteps; ++k) {
        edges_[2 + k] = kPicture + k * step;
        const double v = 0.5 + 0.4 * std::sin(2 * kPi * kBars * (k + 0.5) / kSteps);
        pieceHz_[2 + k] = hz(kBlank + (1 - kBlank) * v);
    }
    edges_[kPieces - 1] = pictureEnd;
    edges_[kPieces] = lineS_;
    pieceHz_[kPieces - 1] = hz(kBlank);
    fullLinePhase_ = linePhase(lineS_);
}

double VideoWaveform::linePhase(double t) const {
    double ph = 0;
    for (int k = 0; k < kPieces && t > edges_[k]; ++k)
        ph += 2 * kPi * pieceHz_[k] * (std::min(t, edges_[k + 1]) - edges_[k]);
    return ph;
}

void VideoWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    if (index0 + first != next_ || offsetHz != nextOffsetHz_) {
        // A run that does not continue the last one: its phase in closed form.
        const double t = double(index0 + first) / fs_;
        const double lines = std::floor(t / lineS_);
        into_ = t - lines * lineS_;
        const double whole = std::fmod(lines * std::fmod(fullLinePhase_, 2 * kPi), 2 * kPi);
        const double cycles = std::fmod(offsetHz * t, 1.0) + (whole + linePhase(into_)) / (2 * kPi);
        phase_ = PhaseTable::cycles(cycles);
        piece_ = 0;
        while (piece_ < kPieces - 1 && into_ >= edges_[piece_ + 1])
            ++piece_;
    }
    const double dt = 1.0 / fs_;
    // Piece by piece: the samples before the piece's edge all take its step (an edge that falls
    // on a sample, within rounding, starts the next piece there whatever the run's start).
    for (uint32_t n = first; n < end;) {
        const double left = std::ceil((edges_[piece_ + 1] - into_) * fs_ - 1e-6);
        const uint32_t take = static_cast<uint32_t>(std::clamp(left, 1.0, double(end - n)));
        const uint32_t step = PhaseTable::step((offsetHz + pieceHz_[piece_]) / fs_);
        phase_ = addAccumulated(i, q, n, n + take, amplitude, phase_, step);
        n += take;
        into_ += take * dt;
        if (double(take) >= left) {
            if (++piece_ == kPieces) {
                piece_ = 0;
                into_ -= lineS_;
            }
        }
    }
    next_ = index0 + end;
    nextOffsetHz_ = offsetHz;
}

}  // namespace platform
