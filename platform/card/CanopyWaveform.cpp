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
    for (uint32_t k = first; k < end; ++k) {
        const int64_t n = int64_t(index0 + k);
        const double t = double(n - runStart_) / fs_;
        const double symbols = std::max(t, 0.0) * rate_;
        const uint64_t s = uint64_t(symbols);
        const bool one = (mix(burst + s / 64) >> (s % 64)) & 1;
        // Phase within the symbol (whole cycles per symbol), then the emitter's offset.
        const double inSymbol = (symbols - double(s)) / rate_;
        const double cyc = (one ? dev_ : -dev_) * inSymbol;
        const double off = offsetHz / fs_ * double(n);
        const double w = 2 * M_PI * ((cyc - std::floor(cyc)) + (off - std::floor(off)));
        i[k] += amplitude * std::cos(w);
        q[k] += amplitude * std::sin(w);
    }
}

}  // namespace platform
