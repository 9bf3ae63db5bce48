#pragma once

#include <cstdint>

namespace platform {

// What one emitter sends into the snapshot samples while it is on. Each kind of signal is a
// generator of its own behind this interface; the renderer works out when and where the emitter
// is on and sums the generators' samples over the noise floor.
class IqWaveform {
public:
    virtual ~IqWaveform() = default;

    // Adds the emitter's samples j = first .. end-1 of a block to i and q. Sample j of the block is
    // sample `index0 + j` of the dwell; the emitter sits `offsetHz` from the dwell's centre and has
    // the amplitude `amplitude` (LSB). Successive calls cover later runs of the same block.
    virtual void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) = 0;
    // The run (one on-time) that the next calls of add cover starts at this dwell sample;
    // generators of packets start their packet there.
    virtual void startRun(int64_t firstSample) { (void)firstSample; }

protected:
    // Adds a rotating phasor to samples first .. end-1: it starts at (re, im), turns by the step
    // (stepRe, stepIm) a sample, and is turned `lead` times before the first sample.
    static void addPhasor(double* i, double* q, uint32_t first, uint32_t end, double re, double im, double stepRe, double stepIm,
                          uint64_t lead);
    // Adds amplitude times a phasor to samples first .. end-1: it starts at (zr, zi) and turns by
    // (tr, ti) a sample; left at its value for sample `end`. Four samples at a time (the turns
    // do not wait on one another), not put back on the unit circle.
    static void addTurning(double* i, double* q, uint32_t first, uint32_t end, double amplitude, double& zr, double& zi, double tr,
                           double ti);
    // Adds amplitude times the phase accumulator's sine table point (PhaseTable) to samples
    // first .. end-1: the accumulator starts at `phase` and steps by `step` a sample; returns its
    // value for sample `end`.
    static uint32_t addAccumulated(double* i, double* q, uint32_t first, uint32_t end, double amplitude, uint32_t phase, uint32_t step);
    // Puts a phasor that many turns have worn back onto the unit circle (one Newton step).
    static void toUnitCircle(double& re, double& im) {
        const double g = 1.5 - 0.5 * (re * re + im * im);
        re *= g;
        im *= g;
    }
};

}  // namespace platform
