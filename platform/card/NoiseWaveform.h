#pragma once

#include "platform/card/IqWaveform.h"
#include "platform/card/SceneRandom.h"

namespace platform {

// Band-limited noise standing in for a modulated signal: every 16 samples of a block a new
// frequency within the band and a new phase.
class NoiseWaveform : public IqWaveform {
public:
    static constexpr uint32_t kChunk = 16;

    NoiseWaveform(double sampleRateHz, double bandwidthHz, uint64_t seed);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

private:
    double fs_, bandwidthHz_;
    SceneRandom random_;
};

}  // namespace platform
