#include "platform/card/MicrowaveWaveform.h"

#include "platform/card/PhaseTable.h"
#include "platform/card/SceneRandom.h"

#include <algorithm>

#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

MicrowaveWaveform::MicrowaveWaveform(double sampleRateHz, const SceneEmitter& e, uint64_t seed)
    : fs_(sampleRateHz), swingHz_(e.bandwidthHz / 3), seed_(seed) {
    const double onS = e.periodS > 0 ? e.duty * e.periodS : 10e-3;
    startS_ = burstStart(onS);
    burstS_ = burstLength(onS);
}

double MicrowaveWaveform::sweepHz(double tau, double burstS, double bandwidthHz) {
    return bandwidthHz / 3 * (std::sin(kPi * tau / burstS) - 0.5);
}

void MicrowaveWaveform::startRun(int64_t firstSample) {
    runStart_ = firstSample;
    // Each burst drifts on its own: drawn from its place in the dwell, so every rendering agrees.
    SceneRandom r(seed_ ^ (static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull));
    driftHz_ = kDriftHz * (2 * r.uniform() - 1);
}

void MicrowaveWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const double base = offsetHz + driftHz_ - swingHz_ / 2;
    const double k = swingHz_ * burstS_ / kPi;
    // The phase in closed form where a run starts: the integral of offset + drift + swing
    // (sin(pi tau / T) - 1/2); then an accumulator whose frequency is renewed every 32 samples.
    const int64_t from = static_cast<int64_t>(index0 + first);
    if (from != next_) {
        const double tau = double(from - runStart_) / fs_ - startS_;
        const double t = std::clamp(tau, 0.0, burstS_);
        phase_ = PhaseTable::cycles(base * t + k * (1 - std::cos(kPi * t / burstS_)));
    }
    // The samples within the burst (below the magnetron's threshold before and after it).
    const int64_t burstFirst = runStart_ + static_cast<int64_t>(std::ceil(startS_ * fs_));
    const int64_t burstEnd = runStart_ + static_cast<int64_t>(std::ceil((startS_ + burstS_) * fs_));
    auto within = [&](int64_t n) {
        const double tau = double(n - runStart_) / fs_ - startS_;
        return tau >= 0 && tau < burstS_;
    };
    int64_t lo = std::max<int64_t>(from, burstFirst - 1), hi = std::min<int64_t>(static_cast<int64_t>(index0 + end), burstEnd + 1);
    while (lo < hi && !within(lo))
        ++lo;
    while (hi > lo && !within(hi - 1))
        --hi;
    // The frequency is renewed every 32 samples of the dwell; between, a fixed step.
    for (int64_t n = lo; n < hi;) {
        const int64_t stop = std::min(hi, (n | 31) + 1);
        const double tau = double(n - runStart_) / fs_ - startS_;
        const uint32_t step = PhaseTable::step((base + swingHz_ * std::sin(kPi * (tau + 16 / fs_) / burstS_)) / fs_);
        phase_ = addAccumulated(i, q, static_cast<uint32_t>(n - static_cast<int64_t>(index0)), static_cast<uint32_t>(stop - static_cast<int64_t>(index0)),
                                amplitude, phase_, step);
        n = stop;
    }
    next_ = static_cast<int64_t>(index0 + end);
}

}  // namespace platform
