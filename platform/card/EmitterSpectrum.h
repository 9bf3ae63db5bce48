#pragma once

#include "platform/card/SceneEmitter.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// An emitter's spectrum as measured from the waveform the card renders for it: its power density
// around its centre at a fine resolution, normalised to a total of 1. The detectors and the
// statistics spread an emitter's power over their bins by it, so a width comes from the signal,
// not from the scene's bw=. Measured once per kind of waveform and kept.
class EmitterSpectrum {
public:
    // As rendered at a dwell's sample rate (or faster, for a signal wider than the dwell: what
    // the radio's filter passes of it). Null for a carrier and for an emitter whose place in the
    // spectrum moves within an on-time (a sweep, a magnetron, an FM video carrier): those are
    // followed on their own.
    static std::shared_ptr<const EmitterSpectrum> of(const SceneEmitter& e, double sampleRateHz);
    // How far below and above its frequency the emitter's rendered signal reaches: its measured
    // spectrum's edges, else half its band (or its sweep) either side.
    static std::pair<double, double> reachHz(const SceneEmitter& e, double sampleRateHz);

    // The share of the power between loHz and hiHz from the centre.
    double share(double loHz, double hiHz) const;
    // Where the spectrum stands above a millionth of its peak, from the centre.
    double lowHz() const { return lowHz_; }
    double highHz() const { return highHz_; }
    // The width between the outermost points `db` under the peak, the density averaged over
    // `resolutionHz` (a transform's bin).
    double widthHz(double db, double resolutionHz) const;
    // Its 10 dB width at a subcarrier's resolution (312.5 kHz).
    double occupiedHz() const { return occupiedHz_; }

    static constexpr int kPoints = 2048;  // transform length of the measurement

    // Measured at `sampleRateHz` from transforms of the emitter's on-times.
    EmitterSpectrum(const SceneEmitter& e, double sampleRateHz);

private:
    double binHz_;
    std::vector<double> cum_;  // power below each point's lower edge, kPoints + 1 values
    double lowHz_ = 0, highHz_ = 0, occupiedHz_ = 0;
    double at(double hz) const;  // power below hz from the centre
};

}  // namespace platform
