#include "platform/card/VideoWaveform.h"

#include "platform/card/PhaseTable.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double VideoWaveform::deviationHz(double bandwidthHz) { return std::max(kMinDeviationHz, bandwidthHz / 2 - kSoundHz); }

VideoWaveform::VideoWaveform(double sampleRateHz, double linePeriodS, double bandwidthHz, uint64_t seed)
    : fs_(sampleRateHz),
      frame_(VideoFrame::of(linePeriodS > 0 ? linePeriodS : kPalLineS)),
      deviationHz_(deviationHz(bandwidthHz)),
      frameAtStartS_(frame_->frameS() * double(seed >> 11) * 0x1p-53) {}

double VideoWaveform::phaseTo(size_t k) const {
    // hz(level) = 2 D (level - 1/2), integrated over the pieces before k.
    return 2 * kPi * 2 * deviationHz_ * (frame_->levelSum(k) - 0.5 * frame_->start(k));
}

void VideoWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const VideoFrame& frame = *frame_;
    const double frameS = frame.frameS();
    if (index0 + first != next_ || offsetHz != nextOffsetHz_) {
        // A run that does not continue the last one: its phase in closed form.
        const double ts = double(index0 + first) / fs_, t = ts + frameAtStartS_;
        const double frames = std::floor(t / frameS);
        into_ = t - frames * frameS;
        piece_ = frame.pieceAt(into_);
        const double inFrame = phaseTo(piece_) + 2 * kPi * hz(frame.level(piece_)) * (into_ - frame.start(piece_));
        const double whole = std::fmod(frames * std::fmod(phaseTo(frame.size()), 2 * kPi), 2 * kPi);
        phase_ = PhaseTable::cycles(std::fmod(offsetHz * ts, 1.0) + (whole + inFrame) / (2 * kPi));
    }
    const double dt = 1.0 / fs_;
    // Piece by piece: the samples before the piece's end all take its level (an edge that falls
    // on a sample, within rounding, starts the next piece there whatever the run's start). Pieces
    // shorter than a sample that the last sample stepped over are skipped.
    for (uint32_t n = first; n < end;) {
        while (frame.start(piece_ + 1) - into_ <= 1e-6 * dt) {
            if (++piece_ == frame.size()) {
                piece_ = 0;
                into_ -= frameS;
            }
        }
        const double left = std::ceil((frame.start(piece_ + 1) - into_) * fs_ - 1e-6);
        const uint32_t take = static_cast<uint32_t>(std::clamp(left, 1.0, double(end - n)));
        const double at = offsetHz + hz(frame.level(piece_));
        const uint32_t step = PhaseTable::step(at / fs_);
        // The receiver's filter passes 90 % of the sample rate: beyond it the carrier is not
        // received (nor folded back into the band), though its phase runs on.
        const double a = std::abs(at) <= 0.45 * fs_ ? amplitude : 0.0;
        if (frame.burst(piece_))
            addBurst(i, q, n, n + take, a, step);
        else
            phase_ = addAccumulated(i, q, n, n + take, a, phase_, step);
        n += take;
        into_ += take * dt;
    }
    next_ = index0 + end;
    nextOffsetHz_ = offsetHz;
}

void VideoWaveform::addBurst(double* i, double* q, uint32_t first, uint32_t end, double amplitude, uint32_t step) {
    // The burst's swing integrates to (1 - cos) / (2 pi fsc) on top of the blanking frequency's
    // phase, and to nothing over its whole cycles: the accumulator keeps to blanking.
    const VideoFrame& frame = *frame_;
    const PhaseTable& table = PhaseTable::get();
    const double fsc = frame.subcarrierHz();
    const double swing = 2 * deviationHz_ * VideoFrame::kBurstAmplitude / (2 * kPi * fsc);  // cycles
    const double from = into_ - frame.start(piece_);
    for (uint32_t n = first; n < end; ++n) {
        const double t = from + double(n - first) / fs_;
        const double c = swing * (1 - table.cos(PhaseTable::cycles(fsc * t)));
        const uint32_t p = phase_ + PhaseTable::cycles(c);
        i[n] += amplitude * table.cos(p);
        q[n] += amplitude * table.sin(p);
        phase_ += step;
    }
}

}  // namespace platform
