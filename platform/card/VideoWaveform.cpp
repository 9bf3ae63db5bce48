#include "platform/card/VideoWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSync = 4.7e-6, kPicture = 10.5e-6, kFront = 1.5e-6;
constexpr double kBlank = 0.3;
constexpr int kBars = 3;  // picture cycles per line

}  // namespace

VideoWaveform::VideoWaveform(double sampleRateHz, double linePeriodS)
    : fs_(sampleRateHz), lineS_(linePeriodS > 0 ? linePeriodS : kPalLineS) {
    fullLinePhase_ = linePhase(lineS_);
}

double VideoWaveform::level(double t) const {
    const double pictureEnd = lineS_ - kFront;
    if (t < kSync)
        return 0.0;
    if (t < kPicture || t >= pictureEnd)
        return kBlank;
    const double w = 2 * kPi * kBars / (pictureEnd - kPicture);
    return kBlank + (1 - kBlank) * (0.5 + 0.4 * std::sin(w * (t - kPicture)));
}

double VideoWaveform::linePhase(double t) const {
    // Frequency 2 dev (level - 1/2), integrated piece by piece.
    auto hz = [](double v) { return 2 * kDeviationHz * (v - 0.5); };
    const double pictureEnd = lineS_ - kFront;
    double ph = 2 * kPi * hz(0.0) * std::min(t, kSync);
    if (t > kSync)
        ph += 2 * kPi * hz(kBlank) * (std::min(t, kPicture) - kSync);
    if (t > kPicture) {
        const double x = std::min(t, pictureEnd) - kPicture;
        const double w = 2 * kPi * kBars / (pictureEnd - kPicture);
        const double mean = kBlank + (1 - kBlank) * 0.5;
        // The sine part of the level integrates to -cos / w.
        ph += 2 * kPi * (hz(mean) * x + 2 * kDeviationHz * (1 - kBlank) * 0.4 * (1 - std::cos(w * x)) / w);
    }
    if (t > pictureEnd)
        ph += 2 * kPi * hz(kBlank) * (t - pictureEnd);
    return ph;
}

void VideoWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    for (uint32_t n = first; n < end; ++n) {
        const double t = double(index0 + n) / fs_;
        const double lines = std::floor(t / lineS_);
        const double into = t - lines * lineS_;
        // Whole lines wrap the modulation's phase modulo 2 pi first, so the sum stays exact.
        const double whole = std::fmod(lines * std::fmod(fullLinePhase_, 2 * kPi), 2 * kPi);
        const double phase = 2 * kPi * std::fmod(offsetHz * t, 1.0) + whole + linePhase(into);
        i[n] += amplitude * std::cos(phase);
        q[n] += amplitude * std::sin(phase);
    }
}

}  // namespace platform
