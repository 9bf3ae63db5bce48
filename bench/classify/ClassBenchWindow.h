#pragma once
// What the classifier benchmarks share: a scene's dwell rendered as the card's packed I/Q words,
// and the reference each host program is measured beside: one complex multiply-accumulate pass
// over the same samples (the least any receiver must spend on them).

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdint>
#include <vector>

namespace classBench {

// `n` samples from sample `first` of a dwell of the scene, I in the low half-word, Q in the high.
inline std::vector<uint32_t> packedIq(const platform::Scene& scene, double centreHz, double spanHz, uint32_t first, uint32_t n)
{
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = centreHz;
    d.spanHz = spanHz;
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, n);
    std::vector<uint32_t> w(n);
    for (uint32_t k = 0; k < n; k++)
        w[k] = uint16_t(iq[k].i) | uint32_t(uint16_t(iq[k].q)) << 16;
    return w;
}

// `n` samples of one fixed-wireless emitter (Canopy or WiMAX) at 2452 MHz, -50 dBm, in a 20 MHz
// dwell at 2450 MHz.
inline std::vector<uint32_t> fixedWireless(platform::SceneEmitter::Kind kind, uint32_t n)
{
    platform::SceneEmitter e;
    e.kind = kind;
    e.modulation = kind == platform::SceneEmitter::Kind::Canopy ? platform::SceneEmitter::Modulation::Fsk
                                                                : platform::SceneEmitter::Modulation::Ofdm;
    e.frequencyHz = 2452e6;
    e.bandwidthHz = kind == platform::SceneEmitter::Kind::Canopy ? 10e6 : 9.2e6;
    e.powerDbm = -50;
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    scene.emitters.push_back(e);
    return packedIq(scene, 2450e6, 20e6, 0, n);
}

// The reference pass over packed samples.
inline void macPass(benchmark::State& state, const std::vector<uint32_t>& in)
{
    for (auto _ : state) {
        std::complex<double> acc = 0;
        for (uint32_t v : in)
            acc += std::complex<double>(int16_t(v & 0xFFFF), int16_t(v >> 16)) * std::complex<double>(0.99, 0.01);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}

}  // namespace classBench
