#include "platform/card/IqWaveform.h"

#include "platform/card/CarrierWaveform.h"
#include "platform/card/NoiseWaveform.h"

namespace platform {

std::unique_ptr<IqWaveform> IqWaveform::forEmitter(const SceneEmitter& e, double sampleRateHz, uint64_t seed) {
    if (e.modulation == SceneEmitter::Modulation::Cw || e.bandwidthHz <= 0)
        return std::make_unique<CarrierWaveform>(sampleRateHz, seed);
    return std::make_unique<NoiseWaveform>(sampleRateHz, e.bandwidthHz, seed);
}

}  // namespace platform
