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
        double re = amplitude * std::cos(phase), im = amplitude * std::sin(phase);  // at the chunk's start
        for (uint64_t at = chunk * kChunk; at < index0 + k; ++at) {
            const double r = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = r;
        }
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
