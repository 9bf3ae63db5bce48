#include "platform/card/NoiseWaveform.h"

#include "platform/card/SceneRandom.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

uint32_t hopFor(double sampleRateHz, double bandwidthHz) {
    const double periods = bandwidthHz > 0 ? std::ceil(4 * sampleRateHz / bandwidthHz) : 0.0;
    return static_cast<uint32_t>(std::clamp(periods, double(NoiseWaveform::kMinHop), 1e7));
}

}  // namespace

NoiseWaveform::NoiseWaveform(double sampleRateHz, double bandwidthHz, uint64_t seed)
    : fs_(sampleRateHz), bandwidthHz_(bandwidthHz), seed_(seed), hop_(hopFor(sampleRateHz, bandwidthHz)) {}

void NoiseWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    if (first >= end)
        return;
    const uint64_t L = hop_, n0 = index0 + first, n1 = index0 + end;
    // Piece p covers samples (p - 1) L .. (p + 1) L - 1, so each sample lies in two pieces.
    for (uint64_t p = n0 / L; p <= (n1 - 1) / L + 1; ++p) {
        const uint64_t from = std::max(p > 0 ? (p - 1) * L : 0, n0), to = std::min((p + 1) * L, n1);
        if (from >= to)
            continue;
        SceneRandom random(seed_);
        random.skip(2 * p);  // two draws a piece
        const double f = offsetHz + (random.uniform() - 0.5) * bandwidthHz_;
        const double phase = 2 * M_PI * random.uniform();
        // The tone's phase and the window from the piece's start, whichever sample the run starts at.
        const double j0 = double(from + L) - double(p * L);  // from's place in the piece
        const double turn = 2 * M_PI * f / fs_, bend = M_PI / double(2 * L);
        double zr = amplitude * std::cos(phase + turn * j0), zi = amplitude * std::sin(phase + turn * j0);
        double wr = std::cos(bend * (j0 + 0.5)), wi = std::sin(bend * (j0 + 0.5));
        const double tr = std::cos(turn), ti = std::sin(turn), br = std::cos(bend), bi = std::sin(bend);
        for (uint64_t n = from; n < to; ++n) {
            const uint32_t k = static_cast<uint32_t>(n - index0);
            i[k] += wi * zr;
            q[k] += wi * zi;
            const double r = zr * tr - zi * ti;
            zi = zr * ti + zi * tr;
            zr = r;
            const double s = wr * br - wi * bi;
            wi = wr * bi + wi * br;
            wr = s;
        }
    }
}

}  // namespace platform
