// The GC classifiers' host programs at 20 Msample/s: the video capture (mix, 16-tap decimate by
// 4, FM-discriminate, per-line offsets) over the classifier's 2.5 ms window with the line-period
// test on its output, and the oven frequency track over a 12 ms window (the track test logs to
// the daemon's module log, which a benchmark has not);
// beside a reference measured in the same run: one complex multiply-accumulate pass over the
// same samples (the least any receiver must spend on them).

#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/pwa/gc/src/gc_video.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "bench/classify/ClassBenchWindow.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t kVideoSamples = 50000;  // 2.5 ms
constexpr uint32_t kOvenSamples = 240000;  // 12 ms

std::vector<uint32_t> render(platform::SceneEmitter e, uint32_t n)
{
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    scene.emitters.push_back(e);
    return classBench::packedIq(scene, 2450e6, 20e6, 0, n);
}

platform::SceneEmitter camera()
{
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Video;
    e.modulation = platform::SceneEmitter::Modulation::Fm;
    e.frequencyHz = 2452e6;
    e.bandwidthHz = 6e6;
    e.powerDbm = -50;
    e.linePeriodS = 63.5556e-6;
    return e;
}

platform::SceneEmitter oven()
{
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Microwave;
    e.frequencyHz = 2452e6;
    e.bandwidthHz = 12e6;
    e.powerDbm = -45;
    e.periodS = 16667e-6;
    e.duty = 0.45;
    e.offsetS = 1e-3;
    return e;
}

void reference(benchmark::State& state, uint32_t n)
{
    const std::vector<uint32_t> in = render(camera(), n);
    classBench::macPass(state, in);
}

void BM_Reference_MacPassVideoWindow(benchmark::State& state) { reference(state, kVideoSamples); }
BENCHMARK(BM_Reference_MacPassVideoWindow);

void BM_VideoCaptureAndLineTest(benchmark::State& state)
{
    std::vector<uint32_t> in = render(camera(), kVideoSamples);
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), kVideoSamples * 4, dspm_blk_HOST};
    dspm_call_t call{};
    gcVideoParams_t* p = gcVideoParams(&call);
    p->offset = 2000;
    p->rate = 20000;
    call.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(kVideoSamples), 16, dspm_slot_IN, 0, 0};
    call.slot[1].flags = call.slot[2].flags = dspm_slot_OUT;
    if (gcVideoPre(&call) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> out1(call.slot[1].count + 1), out2(call.slot[2].count + 1);
    std::vector<int16_t> scratch(0x7F000);
    for (auto _ : state) {
        gcVideoHost(&call, in.data(), out2.data(), out1.data());
        videoLineTest(p, reinterpret_cast<int16_t*>(out2.data()), p->lines * p->lineLen, reinterpret_cast<const int16_t*>(out1.data()),
                      scratch);
        benchmark::DoNotOptimize(p->result);
    }
    state.SetItemsProcessed(state.iterations() * kVideoSamples);
}
BENCHMARK(BM_VideoCaptureAndLineTest);

void BM_Reference_MacPassOvenWindow(benchmark::State& state) { reference(state, kOvenSamples); }
BENCHMARK(BM_Reference_MacPassOvenWindow);

void BM_OvenTrack(benchmark::State& state)
{
    std::vector<uint32_t> in = render(oven(), kOvenSamples);
    const int32_t U = 20;
    gcMicSeg_t seg{0, static_cast<int16_t>(kOvenSamples / U - 2), 33, 16, 0};
    dspm_call_t call{};
    gcMicParams_t* p = gcMicParams(&call);
    p->nSeg = 1;
    p->dec = 2;
    p->ncoOffset = (2450000 - 2452000) * 32768;
    call.slot[0].count = int32_t(kOvenSamples);
    call.slot[2].count = int32_t(kOvenSamples) / U + 3;
    std::vector<uint32_t> out2(call.slot[2].count);
    for (auto _ : state) {
        gcMicHost(&call, in.data(), out2.data(), reinterpret_cast<uint32_t*>(&seg));
        benchmark::DoNotOptimize(out2.data());
    }
    state.SetItemsProcessed(state.iterations() * kOvenSamples);
}
BENCHMARK(BM_OvenTrack);

}  // namespace
