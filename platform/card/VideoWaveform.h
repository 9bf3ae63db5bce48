#pragma once

#include "platform/card/IqWaveform.h"

namespace platform {

// An analog video sender: a carrier frequency-modulated by a composite video line repeated at
// the line period (64 us PAL unless the emitter says otherwise). Each line: the sync tip (the
// lowest frequency) for 4.7 us, blanking to 10.5 us, a picture of three soft bars, and 1.5 us of
// front porch. Peak deviation 2 MHz: sync at -2 MHz, blanking at -0.8 MHz, white at +2 MHz.
class VideoWaveform : public IqWaveform {
public:
    static constexpr double kDeviationHz = 2e6;
    static constexpr double kPalLineS = 64e-6;

    VideoWaveform(double sampleRateHz, double linePeriodS);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The video level (0 sync tip, 0.3 blanking, 1 white) `t` seconds into a line.
    double level(double t) const;
    // Radians the modulation adds over the first `t` seconds of a line (offset excluded).
    double linePhase(double t) const;

private:
    double fs_;
    double lineS_;
    double fullLinePhase_;  // linePhase over a whole line
};

}  // namespace platform
