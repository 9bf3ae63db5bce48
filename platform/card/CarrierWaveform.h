#pragma once

#include "platform/card/IqWaveform.h"
#include "platform/card/SceneRandom.h"

namespace platform {

// An unmodulated carrier: one sine of a random starting phase, continuous over the dwell. Made
// by a rotating phasor, re-anchored at fixed samples so rounding cannot build up.
class CarrierWaveform : public IqWaveform {
public:
    CarrierWaveform(double sampleRateHz, uint64_t seed);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

private:
    double fs_;
    double phase_;  // at sample 0 of the dwell
};

}  // namespace platform
