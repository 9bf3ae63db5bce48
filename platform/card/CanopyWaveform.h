#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>

namespace platform {

// A fixed-wireless frame burst: two-level continuous-phase FSK whose tones sit at the edges of the
// emitter's width (so its spectrum shows two peaks one width apart), at a symbol rate of an
// eighth of the width. With that rate every symbol turns the phase by whole cycles, so the phase
// is continuous from symbol to symbol. As a transmitter's filter does, the frequency moves from
// one tone to the other over a part of a symbol rather than at once, so its skirts fall away fast
// instead of spreading a symbol-rate sinc across the band. Bits come from the burst's place in the
// emitter's stream. A share of the bursts (`onePeakShare`, drawn per burst) is of the one-peak
// form: one tone steady, the other kOnePeakDb under it, so one peak dominates.
class CanopyWaveform : public IqWaveform {
public:
    CanopyWaveform(double sampleRateHz, double widthHz, uint64_t seed, double onePeakShare = 0);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    double deviationHz() const { return dev_; }
    // The form of the burst whose on-time begins at sample `runStart` of a generator drawn with
    // `seed`: 0 two-tone, +1 one-peak with the upper tone dominant, -1 with the lower.
    static int burstForm(uint64_t seed, int64_t runStart, double onePeakShare);
    double symbolRateHz() const { return rate_; }
    // The share of a symbol over which the frequency moves to the next symbol's tone.
    static constexpr double kShape = 0.5;
    static constexpr double kOnePeakDb = 8;


private:
    // A burst of the one-peak form; `side` +1 when the upper tone dominates, else -1.
    void addOnePeak(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude, double side);

    double fs_;
    double dev_;   // tone offset from the centre
    double rate_;  // symbols a second
    uint64_t seed_;
    double onePeakShare_;
    int64_t runStart_ = 0;
};

}  // namespace platform
