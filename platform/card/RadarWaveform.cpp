#include "platform/card/RadarWaveform.h"

#include "platform/card/SceneRandom.h"

#include <cmath>

namespace platform {

RadarWaveform::RadarWaveform(double sampleRateHz, double chirpHz, double pulseS, uint64_t seed)
    : fs_(sampleRateHz), chirpHz_(chirpHz), pulseS_(pulseS), seed_(seed) {}

void RadarWaveform::startRun(int64_t firstSample) {
    if (started_ && firstSample == runStart_)
        return;
    started_ = true;
    runStart_ = firstSample;
    SceneRandom random(seed_ ^ (static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull));
    phase0_ = 2 * M_PI * random.uniform();
}

void RadarWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const double rate = pulseS_ > 0 ? chirpHz_ / pulseS_ : 0;  // Hz per second
    for (uint32_t k = first; k < end; ++k) {
        // Seconds into the pulse; the phase is reduced to cycles before it is scaled.
        double tau = static_cast<double>(static_cast<int64_t>(index0 + k) - runStart_) / fs_;
        if (pulseS_ > 0 && tau >= pulseS_)
            tau = std::fmod(tau, pulseS_);  // a carrier sweeping on and on starts each sweep afresh
        // Outside the receiver's band the carrier is filtered away.
        if (std::abs(offsetHz + rate * tau - chirpHz_ / 2) >= fs_ / 2)
            continue;
        const double cycles = offsetHz * tau + rate * tau * tau / 2 - chirpHz_ * tau / 2;
        const double w = 2 * M_PI * (cycles - std::floor(cycles)) + phase0_;
        i[k] += amplitude * std::cos(w);
        q[k] += amplitude * std::sin(w);
    }
}

}  // namespace platform
