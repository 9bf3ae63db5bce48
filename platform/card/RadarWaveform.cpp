#include "platform/card/RadarWaveform.h"

#include "platform/card/SceneRandom.h"

#include <algorithm>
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
    const double dt = 1 / fs_;
    // The phase is quadratic in time: the phasor turns by a step that itself turns by a fixed
    // amount a sample. Both come from closed form every 256 samples and where a sweep starts afresh.
    const double bend = 2 * M_PI * rate * dt * dt, vr = std::cos(bend), vi = std::sin(bend);
    for (uint32_t k = first; k < end;) {
        // Seconds into the pulse; the phase is reduced to cycles before it is scaled.
        double tau = static_cast<double>(static_cast<int64_t>(index0 + k) - runStart_) / fs_;
        if (pulseS_ > 0 && tau >= pulseS_)
            tau = std::fmod(tau, pulseS_);  // a carrier sweeping on and on starts each sweep afresh
        const double cycles = offsetHz * tau + rate * tau * tau / 2 - chirpHz_ * tau / 2;
        const double w = 2 * M_PI * (cycles - std::floor(cycles)) + phase0_;
        double zr = amplitude * std::cos(w), zi = amplitude * std::sin(w);
        const double g = 2 * M_PI * ((offsetHz - chirpHz_ / 2) * dt + rate * (tau * dt + dt * dt / 2));
        double ur = std::cos(g), ui = std::sin(g);
        const uint32_t stop = std::min(end, k + 256);
        for (const uint32_t chunk = k; k < stop; ++k) {
            if (k > chunk) {
                tau += dt;
                if (pulseS_ > 0 && tau >= pulseS_)
                    break;  // a new sweep: closed form again
            }
            // Outside the receiver's band the carrier is filtered away.
            if (std::abs(offsetHz + rate * tau - chirpHz_ / 2) < fs_ / 2) {
                i[k] += zr;
                q[k] += zi;
            }
            const double r = zr * ur - zi * ui;
            zi = zr * ui + zi * ur;
            zr = r;
            const double u = ur * vr - ui * vi;
            ui = ur * vi + ui * vr;
            ur = u;
        }
    }
}

}  // namespace platform
