#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>

namespace platform {

// An analog video sender: a carrier frequency-modulated by a composite video line repeated at
// the line period (64 us PAL unless the emitter says otherwise). Each line: the sync tip (the
// lowest frequency) for 4.7 us, blanking to 10.5 us, a picture of three soft bars (in 24
// steps), and 1.5 us of front porch. Sync at -D, blanking at -0.4 D, white at +D, D being the
// peak deviation the sender's occupied width leaves (deviationHz).
// Rendered with a phase accumulator; the phase is found in closed form wherever a run starts.
class VideoWaveform : public IqWaveform {
public:
    static constexpr double kPalLineS = 64e-6;
    static constexpr int kSteps = 24;             // picture steps a line
    static constexpr int kPieces = kSteps + 3;    // sync, blanking, the steps, front porch
    static constexpr double kSoundHz = 6e6;       // the sound subcarrier, the top of the baseband
    static constexpr double kMinDeviationHz = 2e6;

    // The peak deviation of a sender occupying `bandwidthHz`: FM occupies about
    // 2 x (peak deviation + top baseband frequency) (Carson), so a 16 MHz channel swings +-2 MHz.
    // A sender declared narrower than its baseband allows keeps the least deviation,
    // kMinDeviationHz.
    static double deviationHz(double bandwidthHz);
    // The frequencies the carrier visits, sync tip to peak white: what a pulse detector, whose
    // transform frames are a fraction of a line long, measures of the sender (the weaker
    // sidebands beyond do not set its peak edges).
    static double visitedWidthHz(double bandwidthHz) { return 2 * deviationHz(bandwidthHz); }

    VideoWaveform(double sampleRateHz, double linePeriodS, double bandwidthHz = 0);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // Radians the modulation adds over the first `t` seconds of a line (offset excluded).
    double linePhase(double t) const;

private:
    double fs_;
    double lineS_;
    double deviationHz_;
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
