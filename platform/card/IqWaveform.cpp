#include "platform/card/IqWaveform.h"

#include "platform/card/CarrierWaveform.h"
#include "platform/card/NoiseWaveform.h"

namespace platform {

std::unique_ptr<IqWaveform> IqWaveform::forEmitter(const SceneEmitter& e, double sampleRateHz, uint64_t seed) {
    if (e.modulation == SceneEmitter::Modulation::Cw || e.bandwidthHz <= 0)
        return std::make_unique<CarrierWaveform>(sampleRateHz, seed);
    return std::make_unique<NoiseWaveform>(sampleRateHz, e.bandwidthHz, seed);
}

void IqWaveform::addPhasor(double* i, double* q, uint32_t first, uint32_t end, double re, double im, double stepRe, double stepIm,
                           uint64_t lead) {
    auto turn = [&] {
        const double r = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = r;
    };
    for (uint64_t k = 0; k < lead; ++k)
        turn();
    for (uint32_t k = first; k < end; ++k) {
        i[k] += re;
        q[k] += im;
        turn();
    }
}

}  // namespace platform
