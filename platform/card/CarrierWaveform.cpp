#include "platform/card/CarrierWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr uint64_t kAnchorEvery = 256;  // samples between exact phases, counted from the dwell's start
}

CarrierWaveform::CarrierWaveform(double sampleRateHz, uint64_t seed) : fs_(sampleRateHz) {
    SceneRandom random(seed);
    phase_ = 2 * M_PI * random.uniform();
}

void CarrierWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const double perSample = 2 * M_PI * offsetHz / fs_;
    const double stepRe = std::cos(perSample), stepIm = std::sin(perSample);
    for (uint32_t k = first; k < end;) {
        // From the exact phase at the anchor before sample k, so a sample comes out the same
        // whichever part of the dwell is rendered; the phase is reduced before it is scaled, so
        // long dwells keep their precision.
        const uint64_t anchor = (index0 + k) / kAnchorEvery * kAnchorEvery;
        const uint32_t stop = static_cast<uint32_t>(std::min<uint64_t>(end, anchor + kAnchorEvery - index0));
        const double cycles = offsetHz / fs_ * static_cast<double>(anchor);
        const double w = 2 * M_PI * (cycles - std::floor(cycles)) + phase_;
        addPhasor(i, q, k, stop, amplitude * std::cos(w), amplitude * std::sin(w), stepRe, stepIm, index0 + k - anchor);
        k = stop;
    }
}

}  // namespace platform
