#include "platform/card/CanopyWaveform.h"

#include <algorithm>
#include <cmath>

#include "platform/card/SceneRandom.h"

namespace platform {

namespace {

// A hash of a value: one splitmix64 step.
uint64_t mix(uint64_t v) { return SceneRandom(v).next(); }

}  // namespace

CanopyWaveform::CanopyWaveform(double sampleRateHz, double widthHz, uint64_t seed, double onePeakShare)
    : fs_(sampleRateHz), dev_(std::max(widthHz, 1e5) / 2), rate_(std::max(widthHz, 1e5) / 8), seed_(seed), onePeakShare_(onePeakShare) {}

void CanopyWaveform::startRun(int64_t firstSample) { runStart_ = firstSample; }

int CanopyWaveform::burstForm(uint64_t seed, int64_t runStart, double onePeakShare) {
    const uint64_t form = mix(mix(seed ^ uint64_t(runStart)) ^ 0x6F6E657065616BULL);
    if (double(form >> 11) * 0x1p-53 >= onePeakShare)
        return 0;
    return (form & 1) ? 1 : -1;
}

void CanopyWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const uint64_t burst = mix(seed_ ^ uint64_t(runStart_));
    auto symbolOf = [&](int64_t n) { return uint64_t(std::max(double(n - runStart_) / fs_, 0.0) * rate_); };
    if (const int side = burstForm(seed_, runStart_, onePeakShare_)) {
        addOnePeak(i, q, first, end, index0, offsetHz, amplitude, side);
        return;
    }
    auto high = [&](uint64_t s) { return ((mix(burst + s / 64) >> (s % 64)) & 1) != 0; };
    // Whether the tone changes at the start of symbol s (the first symbol has none before it).
    auto changesAt = [&](uint64_t s) { return s > 0 && high(s) != high(s - 1); };
    const double T = 1 / rate_, half = kShape * T / 2;
    // Seconds' worth of the new tone between -half and x (within +-half) of the boundary: the
    // frequency moves from one tone to the other along a Gaussian step (an error function scaled
    // to a sixth of the step's width), each symbol keeping its whole cycles.
    const double a = 2 * half / 6;
    auto rise = [&](double x) {
        auto f = [&](double u) { return u * std::erf(u / a) + a / std::sqrt(M_PI) * std::exp(-u * u / (a * a)); };
        return 0.5 * (x + half) + 0.5 * (f(x) - f(half));
    };
    auto phasor = [&](double cyc, int64_t n, double& zr, double& zi) {
        const double off = offsetHz / fs_ * double(n);
        const double w = 2 * M_PI * ((cyc - std::floor(cyc)) + (off - std::floor(off)));
        zr = std::cos(w);
        zi = std::sin(w);
    };
    const double before[2] = {std::cos(2 * M_PI * offsetHz / fs_), std::sin(2 * M_PI * offsetHz / fs_)};
    const double lowStep[2] = {std::cos(2 * M_PI * (offsetHz - dev_) / fs_), std::sin(2 * M_PI * (offsetHz - dev_) / fs_)};
    const double highStep[2] = {std::cos(2 * M_PI * (offsetHz + dev_) / fs_), std::sin(2 * M_PI * (offsetHz + dev_) / fs_)};
    const int64_t limit = int64_t(index0 + end);
    for (uint32_t k = first; k < end;) {
        const int64_t n = int64_t(index0 + k);
        double zr, zi;
        if (n < runStart_) {
            const int64_t m = std::min(limit, runStart_);
            phasor(0, n, zr, zi);
            addTurning(i, q, k, static_cast<uint32_t>(m - int64_t(index0)), amplitude, zr, zi, before[0], before[1]);
            k = static_cast<uint32_t>(m - int64_t(index0));
            continue;
        }
        const uint64_t s = symbolOf(n);
        const double x = std::max(double(n - runStart_) / fs_ - double(s) * T, 0.0);  // into symbol s
        const double dev = high(s) ? dev_ : -dev_;
        if (x < half && changesAt(s)) {
            phasor(-dev * (x - rise(x)) + dev * rise(x), n, zr, zi);
        } else if (x > T - half && changesAt(s + 1)) {
            phasor(dev * (x - T - rise(x - T)) - dev * rise(x - T), n, zr, zi);
        } else {
            // On the symbol's tone until its end, or until a change of tone begins.
            const double until = double(s + 1) * T - (changesAt(s + 1) ? half : 0);
            int64_t m = std::min(limit, runStart_ + static_cast<int64_t>(std::ceil(until * fs_ - 1e-9)));
            m = std::max(m, n + 1);
            phasor(dev * x, n, zr, zi);
            const double* step = high(s) ? highStep : lowStep;
            addTurning(i, q, k, static_cast<uint32_t>(m - int64_t(index0)), amplitude, zr, zi, step[0], step[1]);
            k = static_cast<uint32_t>(m - int64_t(index0));
            continue;
        }
        i[k] += amplitude * zr;
        q[k] += amplitude * zi;
        ++k;
    }
}

void CanopyWaveform::addOnePeak(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude,
                                double side) {
    // The burst's power shared between the tones as kOnePeakDb puts it.
    const double under = std::pow(10.0, -kOnePeakDb / 10);
    const double amps[2] = {amplitude / std::sqrt(1 + under), amplitude * std::sqrt(under / (1 + under))};
    const double hz[2] = {offsetHz + side * dev_, offsetHz - side * dev_};
    // Each tone from its phase at the chunk's first sample, so long runs keep to the unit circle.
    constexpr uint32_t kChunk = 4096;
    for (uint32_t k = first; k < end; k += kChunk) {
        const uint32_t to = std::min(end, k + kChunk);
        for (int t = 0; t < 2; t++) {
            const double cyc = hz[t] / fs_ * double(index0 + k);
            const double w = 2 * M_PI * (cyc - std::floor(cyc)), step = 2 * M_PI * hz[t] / fs_;
            double zr = std::cos(w), zi = std::sin(w);
            addTurning(i, q, k, to, amps[t], zr, zi, std::cos(step), std::sin(step));
        }
    }
}

}  // namespace platform
