#include "platform/card/CarrierWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr uint32_t kAnchorEvery = 1024;  // samples between exact phases
}

CarrierWaveform::CarrierWaveform(double sampleRateHz, uint64_t seed) : fs_(sampleRateHz) {
    SceneRandom random(seed);
    phase_ = 2 * M_PI * random.uniform();
}

void CarrierWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const double perSample = 2 * M_PI * offsetHz / fs_;
    const double stepRe = std::cos(perSample), stepIm = std::sin(perSample);
    for (uint32_t k = first; k < end;) {
        const uint32_t stop = std::min(end, k + kAnchorEvery);
        // The phase at sample k, reduced before it is scaled so long dwells keep their precision.
        const double cycles = offsetHz / fs_ * static_cast<double>(index0 + k);
        const double w = 2 * M_PI * (cycles - std::floor(cycles)) + phase_;
        double re = amplitude * std::cos(w), im = amplitude * std::sin(w);
        for (; k < stop; ++k) {
            i[k] += re;
            q[k] += im;
            const double r = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = r;
        }
    }
}

}  // namespace platform
