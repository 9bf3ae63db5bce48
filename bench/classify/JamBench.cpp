// The jammer classifier's host work on a 20 MHz, 20 ms dwell with a carrier sweeping 80 MHz every
// 100 us: the level-record tests and burst finder over the dwell's 3,125 RSSI records, and the
// detector (program 13) with its per-burst check over 15 bursts of a 1.6 ms window; each beside
// a reference measured in the same run: one pass over the same records (a running sum) and one
// complex multiply-accumulate pass over the same samples. And the sweep detector over its stretch
// of samples, on the sweep and on the noise alone (where it takes its first look at both stages
// only), beside the five plain FFTW transforms of 4,096 points that first look takes.

#include "sensor/pwa/jam/src/SweepDetector.h"
#include "sensor/pwa/jam/src/jam_calls.h"
#include "sensor/pwa/jam/src/jam_pre.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <vector>

namespace {

constexpr int32_t kDwellSamples = 400000;  // 20 ms
constexpr int32_t kPeriod = 2000;          // 100 us
constexpr int32_t kOn = 750, kLength = 500;  // the sweep crosses 2430-2450 MHz 37.5 us into each period
constexpr int32_t kWindow = 16 * kPeriod;

// The dwell's records: an RSSI record every 128 samples, -50 dBm while the sweep is in the band.
struct Records {
    std::vector<jamRec_t> all;
    std::vector<int32_t> rssi;
    Records()
    {
        for (int32_t g = 0; g <= kDwellSamples; g += JAM_RSSI_EVERY) {
            const int32_t t = g % kPeriod;
            rssi.push_back(int32_t(all.size()));
            all.push_back(jamRec_t{g, int16_t((t >= kOn && t < kOn + kLength ? -50 : -90) * 128), 1});
        }
    }
    jamRecs_t view() const { return jamRecs_t{all.data(), int32_t(all.size()), rssi.data(), int32_t(rssi.size()), kDwellSamples, 20, 2, true}; }
};

std::vector<uint32_t> sweepSamples(double powerDbm = -45)
{
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Jammer;
    e.modulation = platform::SceneEmitter::Modulation::Cw;
    e.frequencyHz = 2440e6;
    e.powerDbm = powerDbm;
    e.sweepHz = 80e6;
    e.periodS = 100e-6;
    e.duty = 1;
    scene.emitters.push_back(e);
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = 20e6;
    const std::vector<platform::IqSample> iq = r.renderIq(d, 0, kWindow + 1);
    std::vector<uint32_t> w(iq.size());
    for (size_t k = 0; k < iq.size(); k++)
        w[k] = uint16_t(iq[k].i) | uint32_t(uint16_t(iq[k].q)) << 16;
    return w;
}

void BM_Reference_PassOverRecords(benchmark::State& state)
{
    const Records r;
    for (auto _ : state) {
        int64_t sum = 0;
        for (const jamRec_t& x : r.all)
            sum += x.level + x.idx;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(r.all.size()));
}
BENCHMARK(BM_Reference_PassOverRecords);

void BM_PreTestsAndBursts(benchmark::State& state)
{
    const Records r;
    for (auto _ : state) {
        int16_t mean = 0;
        benchmark::DoNotOptimize(jamPreTests(r.view(), &mean));
        const jamBursts_t b = jamBursts(r.view(), JAM_MAX_BURSTS);
        benchmark::DoNotOptimize(b.n);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(r.all.size()));
}
BENCHMARK(BM_PreTestsAndBursts);

void BM_Reference_MacPassDetectorWindow(benchmark::State& state)
{
    const std::vector<uint32_t> in = sweepSamples();
    for (auto _ : state) {
        std::complex<double> acc = 0;
        for (uint32_t w : in)
            acc += std::complex<double>(int16_t(w & 0xFFFF), int16_t(w >> 16)) * std::complex<double>(0.99, 0.01);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_Reference_MacPassDetectorWindow);

void BM_DetectorAndBurstCheck(benchmark::State& state)
{
    std::vector<uint32_t> in = sweepSamples();
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
    dspm_call_t call{};
    jamDetectParams_t* p = jamDetectParams(&call);
    p->bursts = 16;
    p->blockSize = 4;
    p->blockShift = 2;
    p->meanBlocks = 100;
    for (int i = 0; i < 16; i++) {
        p->start[i] = kOn + i * kPeriod;
        p->length[i] = kLength;
    }
    call.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 32, dspm_slot_IN, 0, 0};
    call.slot[2].flags = dspm_slot_OUT | dspm_slot_HOST;
    if (jamDetectPre(&call) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<jamBlock_t> out(size_t(p->meanBlocks + 1) * size_t(p->evaluated));
    int32_t good = 0;
    for (auto _ : state) {
        jamDetectHost(&call, in.data(), reinterpret_cast<uint32_t*>(out.data()), nullptr);
        good = 0;
        for (int32_t b = 0; b < p->evaluated; b++)
            good += jamBurstCheck(out.data() + b * (p->meanBlocks + 1), std::min(p->length[b] >> 2, p->meanBlocks + 1), 4, 2).good;
        benchmark::DoNotOptimize(good);
    }
    if (good < 5)
        state.SkipWithError("the sweep's bursts were not found good");
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_DetectorAndBurstCheck);

void BM_SweepDetector(benchmark::State& state)
{
    std::vector<uint32_t> in = sweepSamples(state.range(0) == 1 ? -45 : -250);  // else the noise alone
    in.resize(size_t(SweepDetector::kSamples), in.back());
    const SweepDetector det;
    bool swept = false;
    for (auto _ : state) {
        swept = det.find(in.data(), int32_t(in.size())).swept;
        benchmark::DoNotOptimize(swept);
    }
    if (swept != (state.range(0) == 1))
        state.SkipWithError(swept ? "a sweep in the noise" : "the sweep was not found");
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_SweepDetector)->ArgName("sweep")->Arg(1)->Arg(0);

// The first look's transforms alone: four of the fast stage and one of the slow, FFTW's best plan.
void BM_Reference_FftwFiveTransforms(benchmark::State& state)
{
    const int n = SweepDetector::kPoints;
    fftwf_complex* buf = fftwf_alloc_complex(size_t(n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    for (int k = 0; k < n; k++) {
        buf[k][0] = float(k % 7);
        buf[k][1] = float(k % 5);
    }
    for (auto _ : state) {
        for (int t = 0; t < 5; t++)
            fftwf_execute(plan);
        benchmark::DoNotOptimize(buf[1][0]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    state.SetItemsProcessed(state.iterations() * int64_t(SweepDetector::kSamples));
}
BENCHMARK(BM_Reference_FftwFiveTransforms);

}  // namespace
