#pragma once

#include "platform/card/IqWaveform.h"
#include "platform/card/SceneEmitter.h"

#include <cstdint>

namespace platform {

// A microwave oven's magnetron. The emitter's on-time is the mains half-cycle that drives it; the
// magnetron conducts only while the anode voltage is above its threshold, the middle 80 % of it.
// One burst per on-time: a carrier whose frequency follows the anode current, lowest at the
// burst's edges and highest in its middle (a swing of a third of the emitter's bandwidth), plus
// a drift that differs from burst to burst.
class MicrowaveWaveform : public IqWaveform {
public:
    static constexpr double kDriftHz = 300e3;
    static constexpr double kConducts = 0.8;  // share of the on-time the magnetron conducts

    // Where the burst lies within an on-time of `onS` seconds.
    static double burstStart(double onS) { return onS * (1 - kConducts) / 2; }
    static double burstLength(double onS) { return onS * kConducts; }

    MicrowaveWaveform(double sampleRateHz, const SceneEmitter& e, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // Hz off the emitter's centre, `tau` seconds into a burst of `burstS` seconds, without the drift.
    static double sweepHz(double tau, double burstS, double bandwidthHz);

private:
    double fs_;
    double startS_;  // burst start within the on-time
    double burstS_;  // burst length
    double swingHz_;
    uint64_t seed_;
    int64_t runStart_ = 0;
    double driftHz_ = 0;
    // Where the last run stopped: the next sample and its phase (2^32 a cycle).
    int64_t next_ = INT64_MIN;
    uint32_t phase_ = 0;
};

}  // namespace platform
