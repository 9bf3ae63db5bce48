#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>

namespace platform {

// A game-controller-like hopper's packet per on-time: 1 Mbit/s FSK (±250 kHz) opening with 40 us
// of alternating bits, then its sync field (12 us whose frequency path, two steps a microsecond,
// is the controller's fixed sync pattern), then data bits.
class ControllerWaveform : public IqWaveform {
public:
    static constexpr double kBitRate = 1e6;
    static constexpr double kDeviationHz = 250e3;
    static constexpr double kPreambleS = 40e-6;
    static constexpr int kSyncSteps = 24;      // 0.5 us each
    static const int16_t kSync[kSyncSteps];    // the frequency path, full scale 29490

    ControllerWaveform(double sampleRateHz, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The deviation (fraction of full) at a time from the packet's start.
    double path(double t) const;

private:
    // The piece of the path (a preamble bit, a sync step, a data bit) at a time from the
    // packet's start, and the first sample after packet sample n in another piece (at most limit).
    static int64_t segment(double t);
    int64_t segmentEnd(int64_t n, int64_t limit) const;

    double fs_;
    uint64_t seed_;
    uint64_t packetSeed_ = 0;
    int64_t runStart_ = 0;
    int64_t phaseAt_ = INT64_MIN;
    double phase_ = 0;
};

}  // namespace platform
