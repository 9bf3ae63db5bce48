#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>

namespace platform {

// A radar's pulses: a gated carrier, each pulse with a phase of its own; a chirped radar sweeps
// linearly upwards across `chirpHz` during each pulse of `pulseS`, centred on its frequency. A
// swept jammer is the same carrier on all the time, sweeping again every `pulseS`.
class RadarWaveform : public IqWaveform {
public:
    RadarWaveform(double sampleRateHz, double chirpHz, double pulseS, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

private:
    double fs_;
    double chirpHz_;
    double pulseS_;
    uint64_t seed_;
    int64_t runStart_ = 0;
    bool started_ = false;
    double phase0_ = 0;  // the pulse's phase at its start
};

}  // namespace platform
