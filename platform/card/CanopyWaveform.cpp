#include "platform/card/CanopyWaveform.h"

#include <algorithm>
#include <cmath>

#include "platform/card/SceneRandom.h"

namespace platform {

namespace {

// A hash of a value: one splitmix64 step.
uint64_t mix(uint64_t v) { return SceneRandom(v).next(); }

}  // namespace

CanopyWaveform::CanopyWaveform(double sampleRateHz, double widthHz, uint64_t seed)
    : fs_(sampleRateHz), dev_(std::max(widthHz, 1e5) / 2), rate_(std::max(widthHz, 1e5) / 8), seed_(seed) {}

void CanopyWaveform::startRun(int64_t firstSample) { runStart_ = firstSample; }

void CanopyWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const uint64_t burst = mix(seed_ ^ uint64_t(runStart_));
    auto symbolOf = [&](int64_t n) { return uint64_t(std::max(double(n - runStart_) / fs_, 0.0) * rate_); };
    // Within a symbol the phasor turns by a fixed step (its tone plus the offset): the phase is
    // worked out in closed form where each symbol (or the call) starts, and turned from there.
    const double before[2] = {std::cos(2 * M_PI * offsetHz / fs_), std::sin(2 * M_PI * offsetHz / fs_)};
    const double low[2] = {std::cos(2 * M_PI * (offsetHz - dev_) / fs_), std::sin(2 * M_PI * (offsetHz - dev_) / fs_)};
    const double high[2] = {std::cos(2 * M_PI * (offsetHz + dev_) / fs_), std::sin(2 * M_PI * (offsetHz + dev_) / fs_)};
    for (uint32_t k = first; k < end;) {
        const int64_t n = int64_t(index0 + k);
        const int64_t limit = int64_t(index0 + end);
        const uint64_t s = symbolOf(n);
        int64_t m;  // the first sample of another symbol (or of the burst, before it)
        if (n < runStart_) {
            m = std::min(limit, runStart_);
        } else {
            m = std::max<int64_t>(n + 1, runStart_ + static_cast<int64_t>(std::ceil(double(s + 1) / rate_ * fs_)));
            while (m > n + 1 && symbolOf(m - 1) != s)
                --m;
            while (m < limit && symbolOf(m) == s)
                ++m;
            m = std::min(m, limit);
        }
        const bool one = (mix(burst + s / 64) >> (s % 64)) & 1;
        const double t = double(n - runStart_) / fs_;
        const double symbols = std::max(t, 0.0) * rate_;
        // Phase within the symbol (whole cycles per symbol), then the emitter's offset.
        const double inSymbol = (symbols - double(s)) / rate_;
        const double cyc = (one ? dev_ : -dev_) * inSymbol;
        const double off = offsetHz / fs_ * double(n);
        const double w = 2 * M_PI * ((cyc - std::floor(cyc)) + (off - std::floor(off)));
        double zr = std::cos(w), zi = std::sin(w);
        const double* step = n < runStart_ ? before : one ? high : low;
        const uint32_t stop = static_cast<uint32_t>(m - int64_t(index0));
        addTurning(i, q, k, stop, amplitude, zr, zi, step[0], step[1]);
        k = stop;
    }
}

}  // namespace platform
