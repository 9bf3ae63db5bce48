// The Wi-Fi classifier's host programs on the window the add hook asks for (3 us before an
// 802.11 packet to 80 us after it, 3320 samples at 40 Msample/s): the preamble detector and the
// offset estimator's 32 hypotheses, beside a reference measured in the same run: one complex
// multiply-accumulate pass over the window.

#include "sensor/pwa/wifi/src/wifi.h"
#include "sensor/pwa/wifi/src/wifi_dsp.h"

#include "platform/card/Scene.h"
#include "bench/classify/ClassBenchWindow.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t kSamples = 3320;

std::vector<uint32_t> window()
{
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Wifi;
    e.modulation = platform::SceneEmitter::Modulation::Ofdm;
    e.frequencyHz = 2437e6;
    e.bandwidthHz = 18e6;
    e.powerDbm = -55;
    e.duty = 0.4;
    e.periodS = 1e-3;
    e.offsetS = 3e-6;
    scene.emitters.push_back(e);
    return classBench::packedIq(scene, 2442e6, 40e6, 0, kSamples);
}

void BM_Reference_MacPass(benchmark::State& state)
{
    const std::vector<uint32_t> in = window();
    classBench::macPass(state, in);
}
BENCHMARK(BM_Reference_MacPass);

// Arg 1: a stronger sender's band (12 to 8 MHz under the centre) left out first, as the
// classifier asks beside a continuous sender: a transform of the window and its inverse more.
void BM_WifiDetect(benchmark::State& state)
{
    const std::vector<uint32_t> in = window();
    wifiDetectIn_t di{40e6, -5e6, 1160};
    if (state.range(0)) {
        di.stopLoHz = -12e6;
        di.stopHiHz = -8e6;
    }
    wifiDetectOut_t r;
    for (auto _ : state) {
        wifiDetect(in.data(), int32_t(kSamples), di, &r);
        benchmark::DoNotOptimize(r);
    }
    if (r.type != 2)
        state.SkipWithError("no preamble found");
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_WifiDetect)->Arg(0)->Arg(1);

void BM_WifiOffset(benchmark::State& state)
{
    const std::vector<uint32_t> in = window();
    wifiDetectOut_t r;
    wifiDetect(in.data(), int32_t(kSamples), wifiDetectIn_t{40e6, -5e6, 1160}, &r);
    pwaWiFiParams_t p{};
    p.type = r.type;
    p.e = r.e;
    p.refine = r.refine;
    wifiOffsetSetup(&p);
    std::vector<int16_t> out(2 * size_t(p.nWords));
    const wifiOffsetIn_t oi{40e6, -5e6, p.type, 20000, p.step, p.startWord, p.nWords / 4, r.ltfAt, 1};
    for (auto _ : state) {
        wifiOffset(in.data(), int32_t(kSamples), oi, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_WifiOffset);

}  // namespace
