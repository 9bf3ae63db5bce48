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
    const PhaseTable& table = PhaseTable::get();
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
    uint32_t step = 0;
    for (uint32_t n = first; n < end; ++n) {
        const double tau = double(static_cast<int64_t>(index0 + n) - runStart_) / fs_ - startS_;
        if (tau < 0 || tau >= burstS_)
            continue;  // below the magnetron's threshold
        if (step == 0 || ((index0 + n) & 31) == 0)
            step = PhaseTable::step((base + swingHz_ * std::sin(kPi * (tau + 16 / fs_) / burstS_)) / fs_);
        i[n] += amplitude * table.cos(phase_);
        q[n] += amplitude * table.sin(phase_);
        phase_ += step;
    }
    next_ = static_cast<int64_t>(index0 + end);
}

}  // namespace platform
