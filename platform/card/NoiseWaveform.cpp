#include "platform/card/NoiseWaveform.h"

#include "platform/card/SceneRandom.h"

#include <algorithm>
#include <cmath>

namespace platform {

NoiseWaveform::NoiseWaveform(double sampleRateHz, double bandwidthHz, uint64_t seed)
    : fs_(sampleRateHz), bandwidthHz_(bandwidthHz), seed_(seed) {}

void NoiseWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    for (uint32_t k = first; k < end;) {
        const uint64_t chunk = (index0 + k) / kChunk;
        const uint32_t stop = static_cast<uint32_t>(std::min<uint64_t>(end, (chunk + 1) * kChunk - index0));
        SceneRandom random(seed_);
        random.skip(2 * chunk);  // two draws a chunk
        const double f = offsetHz + (random.uniform() - 0.5) * bandwidthHz_;
        const double phase = 2 * M_PI * random.uniform();
        const double perSample = 2 * M_PI * f / fs_;
        const double stepRe = std::cos(perSample), stepIm = std::sin(perSample);
        // The phase is the chunk's first sample's, whichever sample of the chunk the run starts at.
        addPhasor(i, q, k, stop, amplitude * std::cos(phase), amplitude * std::sin(phase), stepRe, stepIm, index0 + k - chunk * kChunk);
        k = stop;
    }
}

}  // namespace platform
