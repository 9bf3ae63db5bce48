#include "platform/card/MicrowaveWaveform.h"

#include "platform/card/SceneRandom.h"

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
    // The phase in closed form: the integral of offset + drift + swing (sin(pi tau / T) - 1/2).
    const double base = offsetHz + driftHz_ - swingHz_ / 2;
    const double k = swingHz_ * burstS_ / kPi;
    for (uint32_t n = first; n < end; ++n) {
        const double tau = double(static_cast<int64_t>(index0 + n) - runStart_) / fs_ - startS_;
        if (tau < 0 || tau >= burstS_)
            continue;  // below the magnetron's threshold
        const double phase = 2 * kPi * (base * tau + k * (1 - std::cos(kPi * tau / burstS_)));
        i[n] += amplitude * std::cos(phase);
        q[n] += amplitude * std::sin(phase);
    }
}

}  // namespace platform
