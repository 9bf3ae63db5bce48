#pragma once

#include "platform/card/IqWaveform.h"

namespace platform {

// Band-limited noise standing in for a modulated signal: every 16 samples of the dwell a new
// frequency within the band and a new phase, drawn from the chunk's place in the emitter's
// stream so any part of the dwell renders alike.
class NoiseWaveform : public IqWaveform {
public:
    static constexpr uint32_t kChunk = 16;

    NoiseWaveform(double sampleRateHz, double bandwidthHz, uint64_t seed);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

private:
    double fs_, bandwidthHz_;
    uint64_t seed_;
};

}  // namespace platform
