// The fixed-wireless classifiers' host programs at 20 Msample/s: the Canopy short spectra (eight
// records of two 4 x 32-bin sub-spectra) over a 500 us burst, and the WiMAX cyclic-prefix
// correlator over its 1 ms window (variant 1: six lags; variant 3: eight);
// beside a reference measured in the same run: one complex multiply-accumulate pass over the
// same samples (the least any receiver must spend on them).

#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "bench/classify/ClassBenchWindow.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t kCanopySamples = 10000;  // 500 us
constexpr uint32_t kWimaxSamples = 20000;   // 1 ms

void reference(benchmark::State& state, uint32_t n)
{
    const std::vector<uint32_t> in = classBench::fixedWireless(platform::SceneEmitter::Kind::Wimax, n);
    classBench::macPass(state, in);
}

void BM_Reference_MacPassCanopyBurst(benchmark::State& state) { reference(state, kCanopySamples); }
BENCHMARK(BM_Reference_MacPassCanopyBurst);

void BM_CanopySpectra(benchmark::State& state)
{
    std::vector<uint32_t> in = classBench::fixedWireless(platform::SceneEmitter::Kind::Canopy, kCanopySamples);
    dspm_call_t call{};
    canopyParams_t* p = canopyParams(&call);
    p->offset = 2000;
    p->span = 20000;
    p->subSpectra = 2;
    p->exponent = 5;
    p->dec = 1;
    p->nSeg = 1;
    p->minLevel = 400;
    p->pos[0] = 0;
    p->pos[1] = kCanopySamples - CANOPY_TAIL;
    call.slot[0].count = int32_t(kCanopySamples);
    std::vector<uint32_t> out(CANOPY_MAXREC * CANOPY_RECWORDS / 2 + 1);
    for (auto _ : state) {
        canopyHost(&call, in.data(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCanopySamples);
}
BENCHMARK(BM_CanopySpectra);

void BM_Reference_MacPassWimaxWindow(benchmark::State& state) { reference(state, kWimaxSamples); }
BENCHMARK(BM_Reference_MacPassWimaxWindow);

void BM_WimaxCorrelator(benchmark::State& state)
{
    const std::vector<uint32_t> in = classBench::fixedWireless(platform::SceneEmitter::Kind::Wimax, kWimaxSamples);
    const int variant = int(state.range(0));
    uint32_t out[1 + 2 * WIMAX_MAXPAIRS];
    wimaxWork_t work;
    for (auto _ : state) {
        wimaxCorrelate(work, in.data(), int32_t(kWimaxSamples), 20e6, variant, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kWimaxSamples);
}
BENCHMARK(BM_WimaxCorrelator)->Arg(1)->Arg(3);

}  // namespace
