#pragma once

#include "platform/card/IqWaveform.h"
#include "platform/card/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// An analog video sender: a carrier frequency-modulated by composite video, frame after frame
// (VideoFrame: line sync, field sync, colour burst, blank and picture lines; 64 us PAL lines
// unless the emitter says otherwise). Sync at -D, blanking at -0.4 D, white at +D, D being the peak
// deviation the sender's occupied width leaves (deviationHz).
// A dwell starts at a point of the sender's frame drawn from `seed` (the sender's frames do not
// start with the dwell). Rendered with a phase accumulator; the phase is found in closed form
// wherever a run starts.
class VideoWaveform : public IqWaveform {
public:
    static constexpr double kPalLineS = 64e-6;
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

    VideoWaveform(double sampleRateHz, double linePeriodS, double bandwidthHz = 0, uint64_t seed = 0);
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    const VideoFrame& frame() const { return *frame_; }
    // The carrier's frequency off its centre at level `level` of the frame.
    double hz(double level) const { return 2 * deviationHz_ * (level - 0.5); }

private:
    double phaseTo(size_t piece) const;  // radians the modulation adds from the frame's start to the piece's
    // Samples first .. end-1 of the colour burst's piece `piece_`, the first at `into_`.
    void addBurst(double* i, double* q, uint32_t first, uint32_t end, double amplitude, uint32_t step);

    double fs_;
    std::shared_ptr<const VideoFrame> frame_;
    double deviationHz_;
    double frameAtStartS_;  // where in its frame the sender is at the dwell's sample 0
    // Where the last run stopped: the next sample, its phase (2^32 a cycle) and place in its frame.
    uint64_t next_ = UINT64_MAX;
    double nextOffsetHz_ = 0;
    uint32_t phase_ = 0;
    double into_ = 0;
    size_t piece_ = 0;  // the piece `into_` lies in
};

}  // namespace platform
