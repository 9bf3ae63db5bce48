// The FSK/hopping classifier's host programs on a 200 us Bluetooth window at 20 Msample/s
// (4000 samples): FSK receive (mix, filter, decimate by 10, FM-demodulate) and the correlation
// search, beside a reference measured in the same run: one complex multiply-accumulate pass
// over the window (the least any receiver must spend on its samples).

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

namespace {

constexpr uint32_t kSamples = 4000;

std::vector<uint32_t> window()
{
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Bluetooth;
    e.modulation = platform::SceneEmitter::Modulation::Fsk;
    e.frequencyHz = 2441e6;
    e.bandwidthHz = 1e6;
    e.powerDbm = -55;
    e.duty = 0.6;
    e.periodS = 625e-6;
    e.lap = 0x9E8B33;
    scene.emitters.push_back(e);
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = 20e6;
    const std::vector<platform::IqSample> iq = r.renderIq(d, 0, kSamples);
    std::vector<uint32_t> w(kSamples);
    for (uint32_t k = 0; k < kSamples; k++)
        w[k] = uint16_t(iq[k].i) | uint32_t(uint16_t(iq[k].q)) << 16;
    return w;
}

void BM_Reference_MacPass(benchmark::State& state)
{
    const std::vector<uint32_t> in = window();
    for (auto _ : state) {
        std::complex<double> acc = 0;
        for (uint32_t k = 0; k < kSamples; k++)
            acc += std::complex<double>(int16_t(in[k] & 0xFFFF), int16_t(in[k] >> 16)) * std::complex<double>(0.99, 0.01);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Reference_MacPass);

void BM_FskReceive(benchmark::State& state)
{
    std::vector<uint32_t> in = window();
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), kSamples * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = 1000;
    p->rate = 20000;
    p->dec = 10;
    p->g2 = 128;
    p->g4 = 1920;
    rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(kSamples), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    if (kfhFskRxPre(&rx) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> out1(rx.slot[1].count), out2(rx.slot[2].count);
    for (auto _ : state) {
        kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
        benchmark::DoNotOptimize(out1.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_FskReceive);

void BM_Correlation(benchmark::State& state)
{
    std::vector<uint32_t> in = window();
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), kSamples * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = 1000;
    p->rate = 20000;
    p->dec = 10;
    p->g2 = 128;
    rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(kSamples), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    kfhFskRxPre(&rx);
    std::vector<uint32_t> out1(rx.slot[1].count), out2(rx.slot[2].count);
    kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(out1.data()), uint32_t(out1.size() * 4), dspm_blk_HOST};
    dspm_call_t cc{};
    kfhCorrParams_t* cp = kfhCorrParams(&cc);
    cp->ref = kinds[0].Refs[0];
    cp->refLen = kinds[0].RefLen;
    cp->mode = 2;
    cp->searchStart = kinds[0].SearchStart;
    cp->searchLen = kinds[0].SearchLen;
    cc.slot[0] = dspm_slot_t{&o1, nullptr, 0, rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    if (kfhCorrPre(&cc) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> corr(cc.slot[2].count + 1);
    for (auto _ : state) {
        kfhCorrHost(&cc, out1.data(), corr.data(), nullptr);
        benchmark::DoNotOptimize(corr.data());
    }
    state.SetItemsProcessed(state.iterations() * cp->searchLen);
}
BENCHMARK(BM_Correlation);

}  // namespace
