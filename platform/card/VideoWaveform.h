#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>

namespace platform {

// An analog video sender: a carrier frequency-modulated by a composite video line repeated at
// the line period (64 us PAL unless the emitter says otherwise). Each line: the sync tip (the
// lowest frequency) for 4.7 us, blanking to 10.5 us, a picture of three soft bars (in 24
// steps), and 1.5 us of
// front porch. Peak deviation 2 MHz: sync at -2 MHz, blanking at -0.8 MHz, white at +2 MHz.
// Rendered with a phase accumulator; the phase is found in closed form wherever a run starts.
class VideoWaveform : public IqWaveform {
public:
    static constexpr double kDeviationHz = 2e6;
    static constexpr double kPalLineS = 64e-6;
    static constexpr int kSteps = 24;             // picture steps a line
    static constexpr int kPieces = kSteps + 3;    // sync, blanking, the steps, front porch

    VideoWaveform(double sampleRateHz, double linePeriodS);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // Radians the modulation adds over the first `t` seconds of a line (offset excluded).
    double linePhase(double t) const;

private:
    double fs_;
    double lineS_;
    double fullLinePhase_;  // linePhase over a whole line
    double edges_[kPieces + 1];  // where the line's pieces start (and the line ends), seconds
    double pieceHz_[kPieces];    // each piece's frequency off the carrier
    // Where the last run stopped: the next sample, its phase (2^32 a cycle) and place in its line.
    uint64_t next_ = UINT64_MAX;
    double nextOffsetHz_ = 0;
    uint32_t phase_ = 0;
    double into_ = 0;
    int piece_ = 0;  // the piece `into_` lies in
};

}  // namespace platform
