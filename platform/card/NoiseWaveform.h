#pragma once

#include "platform/card/IqWaveform.h"

namespace platform {

// Band-limited noise standing in for a modulated signal: overlapping pieces, each a tone at a
// frequency drawn within the band with a phase of its own, shaped by a sine window over two hops
// so that two pieces' powers add to one everywhere. A hop holds four periods of the band's width
// (at least kMinHop samples): a piece's own spectrum is then a quarter of the band wide, and the
// noise stays within its band at any width instead of splattering a short piece's sinc around
// it. Pieces are drawn from their place in the emitter's stream so any part of the dwell renders
// alike.
class NoiseWaveform : public IqWaveform {
public:
    static constexpr uint32_t kMinHop = 8;

    NoiseWaveform(double sampleRateHz, double bandwidthHz, uint64_t seed);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

private:
    double fs_, bandwidthHz_;
    uint64_t seed_;
    uint32_t hop_;
};

}  // namespace platform
