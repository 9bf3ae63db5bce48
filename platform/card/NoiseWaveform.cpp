#include "platform/card/NoiseWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

NoiseWaveform::NoiseWaveform(double sampleRateHz, double bandwidthHz, uint64_t seed)
    : fs_(sampleRateHz), bandwidthHz_(bandwidthHz), random_(seed) {}

void NoiseWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t, double offsetHz, double amplitude) {
    for (uint32_t k = first; k < end;) {
        const uint32_t stop = std::min(end, (k / kChunk + 1) * kChunk);
        const double f = offsetHz + (random_.uniform() - 0.5) * bandwidthHz_;
        const double phase = 2 * M_PI * random_.uniform();
        const double perSample = 2 * M_PI * f / fs_;
        const double stepRe = std::cos(perSample), stepIm = std::sin(perSample);
        double re = amplitude * std::cos(phase), im = amplitude * std::sin(phase);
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
