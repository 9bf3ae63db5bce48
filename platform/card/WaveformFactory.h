#pragma once

#include "platform/card/IqWaveform.h"
#include "platform/card/SceneEmitter.h"

#include <cstdint>
#include <memory>

namespace platform {

// Picks the signal generator an emitter's waveform keys ask for. Kept apart from IqWaveform so
// the base does not depend on every kind built on it.
class WaveformFactory {
public:
    // The generator for an emitter at a sample rate, drawing its randomness from `seed`: a carrier
    // for unmodulated and zero-width emitters, band-limited noise for the others.
    static std::unique_ptr<IqWaveform> forEmitter(const SceneEmitter& e, double sampleRateHz, uint64_t seed);
    // Whether that generator is a steady carrier (a tone in one bin).
    static bool isCarrier(const SceneEmitter& e);
};

}  // namespace platform
