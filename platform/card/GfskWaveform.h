#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>
#include <vector>

namespace platform {

// A Bluetooth-like GFSK packet per on-time: 1 Mbit/s, modulation index 0.32 (±160 kHz), a
// Gaussian-smoothed frequency path; the packet starts with the 72-bit access code of the
// emitter's lower address part, and the rest are bits drawn from the packet's place in the
// emitter's stream.
class GfskWaveform : public IqWaveform {
public:
    static constexpr double kBitRate = 1e6;
    static constexpr double kDeviationHz = 160e3;

    GfskWaveform(double sampleRateHz, uint32_t lap, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The 72 bits of the access code of a lower address part, in the order sent.
    static std::vector<uint8_t> accessCode(uint32_t lap);

private:
    int bit(uint64_t k) const;
    double frequency(int64_t sample) const;  // Hz off the carrier at a sample of the packet

    double fs_;
    double spb_;  // samples per bit
    uint64_t seed_;
    std::vector<uint8_t> code_;
    int64_t runStart_ = 0;
    uint64_t packetSeed_ = 0;
    // The phase carried from the last sample rendered, so a packet renders in pieces.
    int64_t phaseAt_ = INT64_MIN;
    double phase_ = 0;
};

}  // namespace platform
