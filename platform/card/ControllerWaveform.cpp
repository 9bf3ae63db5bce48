#include "platform/card/ControllerWaveform.h"

#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

const int16_t ControllerWaveform::kSync[kSyncSteps] = {18601,  15927, 24094, 18601,  -13410, -9382,  18601,  -6,
                                                        -29490, -18601, 7515, 26145, 18601,  -10964, -18565, -18601,
                                                        -26858, -972,  18601, -10856, -10192, 18601,  -2351,  -22795};

ControllerWaveform::ControllerWaveform(double sampleRateHz, uint64_t seed) : fs_(sampleRateHz), seed_(seed) {}

void ControllerWaveform::startRun(int64_t firstSample) {
    if (firstSample != runStart_ || phaseAt_ == INT64_MIN) {
        runStart_ = firstSample;
        phaseAt_ = INT64_MIN;
    }
    packetSeed_ = seed_ ^ (static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull);
}

double ControllerWaveform::path(double t) const {
    if (t < 0)
        return 0;
    if (t < kPreambleS)
        return (static_cast<int64_t>(t * kBitRate) & 1) ? 1.0 : -1.0;
    const double u = (t - kPreambleS) * 2e6;
    if (u < kSyncSteps)
        return kSync[static_cast<int>(u)] / 29490.0;
    const uint64_t k = static_cast<uint64_t>((t - kPreambleS - kSyncSteps * 0.5e-6) * kBitRate);
    uint64_t v = packetSeed_ ^ ((k / 64) * 0xD1B54A32D192ED03ull);
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return ((v >> (k % 64)) & 1) ? 1.0 : -1.0;
}

void ControllerWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const int64_t from = static_cast<int64_t>(index0 + first);
    if (from < runStart_)
        return;
    auto step = [&](int64_t n) { return 2 * kPi * (offsetHz + kDeviationHz * path(double(n - runStart_) / fs_)) / fs_; };
    if (phaseAt_ != from) {
        phase_ = 0;
        for (int64_t n = runStart_; n < from; ++n)
            phase_ += step(n);
    }
    // The phasor turns by the carrier's step and the path's deviation; the path holds a value
    // for a bit (or a sync step) at a time, so its turn is worked out only when it changes.
    const double carrier = 2 * kPi * offsetHz / fs_, dev = 2 * kPi * kDeviationHz / fs_;
    const double cr = std::cos(carrier), ci = std::sin(carrier);
    double zr = std::cos(phase_), zi = std::sin(phase_);
    double lastPath = 2, tr = 1, ti = 0;  // the turn of the last path value (none yet)
    uint32_t sinceNorm = 0;
    for (uint32_t k = first; k < end; ++k) {
        i[k] += amplitude * zr;
        q[k] += amplitude * zi;
        const double p = path(double(static_cast<int64_t>(index0 + k) - runStart_) / fs_);
        if (p != lastPath) {
            lastPath = p;
            const double dr = std::cos(dev * p), di = std::sin(dev * p);
            tr = cr * dr - ci * di;
            ti = cr * di + ci * dr;
        }
        phase_ += carrier + dev * p;
        const double r = zr * tr - zi * ti;
        zi = zr * ti + zi * tr;
        zr = r;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            toUnitCircle(zr, zi);
        }
    }
    phase_ = std::fmod(phase_, 2 * kPi);
    phaseAt_ = static_cast<int64_t>(index0 + end);
}

}  // namespace platform
