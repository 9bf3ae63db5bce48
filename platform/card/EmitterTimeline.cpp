/*
 * Turns an emitter's periods, pulses and stop time into runs of sample indices, computing where
 * each on-time's edges fall on the grid rather than testing every sample. An emitter without gaps
 * or hops gives a single run, and periods too short for the grid are tested sample by sample with
 * Scene::isOn. The runs come out in order and without overlap, which lets a caller such as
 * DwellSamples walk them with one advancing index.
 */
#include "platform/card/EmitterTimeline.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::vector<EmitterTimeline::Run> EmitterTimeline::runs(const Scene& scene, const SceneEmitter& e, double t0, double dt, double phase,
                                                        uint32_t count) {
    std::vector<Run> out;
    runs(scene, e, t0, dt, phase, count, out);
    return out;
}

void EmitterTimeline::runs(const Scene& scene, const SceneEmitter& e, double t0, double dt, double phase, uint32_t count,
                           std::vector<Run>& out) {
    out.clear();
    if (count == 0)
        return;
    const bool always = e.duty >= 1 && e.pulseStartsS.empty();
    if (e.periodS <= 0 || (always && e.hopsHz.empty())) {
        // The ceiling gives the first sample at or after the stop, which is the exclusive end: a
        // stop 3.2 samples in leaves samples 0 to 3 on.
        const double stop = e.stopS > 0 ? std::ceil((e.stopS - t0) / dt - phase) : double(count);
        const uint32_t end = static_cast<uint32_t>(std::clamp(stop, 0.0, double(count)));
        if (end > 0)
            out.push_back({0, end, 0});
        return;
    }
    // An emitter that is on throughout gets here only because it hops; each period is then one
    // full-length run at its own hop.
    const double onS = always ? e.periodS : e.onTimeS();
    static const std::vector<double> kOneStart{0.0};
    const std::vector<double>& starts = e.pulseStartsS.empty() ? kOneStart : e.pulseStartsS;
    const double tFirst = t0 + phase * dt, tLast = t0 + (count - 1 + phase) * dt;
    const double kFirst = std::floor((tFirst - e.offsetS) / e.periodS), kLast = std::floor((tLast - e.offsetS) / e.periodS);
    // With more periods than samples, such as 1500 periods over 1000 samples, walking the periods
    // would cost more than testing the samples.
    if (kLast - kFirst + 1 > count) {
        // Periods shorter than a sample: look at each sample.
        for (uint32_t j = 0; j < count; ++j) {
            const double t = t0 + (j + phase) * dt;
            if (!Scene::isOn(e, t))
                continue;
            const size_t hop = scene.hopIndex(e, static_cast<int64_t>(std::floor((t - e.offsetS) / e.periodS)));
            // Extends the last run only if it touches this sample at the same hop, so a run never
            // mixes hops.
            if (!out.empty() && out.back().end == j && out.back().hop == hop)
                ++out.back().end;
            else
                out.push_back({j, j + 1, hop});
        }
        return;
    }
    uint32_t done = 0;  // runs never overlap, even where rounding would let two periods meet
    for (double k = kFirst; k <= kLast; ++k) {
        const double period = e.offsetS + k * e.periodS;
        if (e.stopS > 0 && period >= e.stopS)
            break;
        const double backoff = Scene::backoffS(e, static_cast<int64_t>(k));
        for (double start : starts) {
            const double s = period + backoff + start;
            // Both edges round up, making the on-time half-open: from 2.0 to 5.0 samples it covers
            // samples 2, 3 and 4. Clamping happens in double, before the cast, because an edge may
            // lie before the grid or far past it.
            const double a = std::ceil((s - t0) / dt - phase), b = std::ceil((s + onS - t0) / dt - phase);
            const uint32_t first = std::max(done, static_cast<uint32_t>(std::clamp(a, 0.0, double(count))));
            const uint32_t end = static_cast<uint32_t>(std::clamp(b, 0.0, double(count)));
            if (end <= first)
                continue;
            out.push_back({first, end, scene.hopIndex(e, static_cast<int64_t>(k))});
            done = end;
        }
    }
}

}  // namespace platform
