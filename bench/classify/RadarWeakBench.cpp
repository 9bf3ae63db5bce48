// The weak-radar search's channel transform over a 25 ms dwell (31,250 frames of 0.8 us: 16
// samples at 20 Msample/s, 32 at 40), beside a reference measured in the same run: FFTW's best
// plan for the same many small transforms plus the power of each bin, and a plain copy of the
// samples (the least any pass over them costs). Then the pulse and train stages on the channels
// of such a dwell holding a weak radar, beside a plain copy of the same power values.

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/pwa/radar/src/radar_weak.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

#ifdef KESTRANE_SANITIZED_BUILD
constexpr int32_t kFrames = 250;
#else
constexpr int32_t kFrames = 31250;  // 25 ms
#endif

// Noise at the level a dwell's samples have, with the odd word at the converter's extremes.
std::vector<uint32_t> noiseWords(int32_t len)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> g(0.0f, 900.0f);
    std::vector<uint32_t> w(size_t(kFrames) * size_t(len));
    for (size_t k = 0; k < w.size(); k++) {
        auto part = [&] { return uint16_t(int16_t(std::max(-32768.0f, std::min(32767.0f, g(rng))))); };
        w[k] = part() | uint32_t(part()) << 16;
        if (k % 997 == 0)
            w[k] = 0x80007FFFu;
    }
    return w;
}

// half: the channels half a channel up (the samples turned before the transform).
void BM_RadarWeakSpectra(benchmark::State& state)
{
    const int32_t len = int32_t(state.range(0));
    const bool half = state.range(1) != 0;
    const std::vector<uint32_t> in = noiseWords(len);
    std::vector<float> power(in.size());
    for (auto _ : state) {
        radarWeakSpectra(in.data(), kFrames, len, half, power.data());
        benchmark::DoNotOptimize(power.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_RadarWeakSpectra)->ArgNames({"len", "half"})->ArgsProduct({{16, 32}, {0, 1}});

// The same frames through FFTW: the words to complex floats, one plan of kFrames transforms,
// the power of each bin in channel order.
void BM_Reference_FftwSpectra(benchmark::State& state)
{
    const int32_t len = int32_t(state.range(0));
    const std::vector<uint32_t> in = noiseWords(len);
    std::vector<float> power(in.size());
    fftwf_complex* buf = fftwf_alloc_complex(in.size());
    int n = len;
    fftwf_plan plan = fftwf_plan_many_dft(1, &n, kFrames, buf, nullptr, 1, len, buf, nullptr, 1, len, FFTW_FORWARD,
                                          FFTW_MEASURE);
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); k++) {
            buf[k][0] = float(int16_t(in[k] & 0xFFFF));
            buf[k][1] = float(int16_t(in[k] >> 16));
        }
        fftwf_execute(plan);
        for (int32_t f = 0; f < kFrames; f++)
            for (int32_t c = 0; c < len; c++) {
                const fftwf_complex& v = buf[size_t(f) * size_t(len) + size_t((c + len / 2) & (len - 1))];
                power[size_t(f) * size_t(len) + size_t(c)] = v[0] * v[0] + v[1] * v[1];
            }
        benchmark::DoNotOptimize(power.data());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_Reference_FftwSpectra)->ArgName("len")->Arg(16)->Arg(32);

// A copy of the samples into the output, word for word.
void BM_Reference_CopySamples(benchmark::State& state)
{
    const int32_t len = int32_t(state.range(0));
    const std::vector<uint32_t> in = noiseWords(len);
    std::vector<float> power(in.size());
    for (auto _ : state) {
        std::memcpy(power.data(), in.data(), in.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(power.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_Reference_CopySamples)->ArgName("len")->Arg(16)->Arg(32);

// The channels' power of a dwell at 5500 MHz holding a weak radar (1 us pulses every 1428 us,
// 10 dB over the noise of its own megahertz, 5 MHz up), as the card delivers its samples: 10-bit
// steps at the gain its AGC takes.
std::vector<float> weakRadarPower(int32_t len)
{
    platform::Scene scene;
    scene.seed = 4510;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = platform::SceneEmitter::Kind::Radar;
    e.modulation = platform::SceneEmitter::Modulation::Pulse;
    e.frequencyHz = 5505e6;
    e.bandwidthHz = 1e6;
    e.powerDbm = -96;
    e.periodS = 1428e-6;
    e.offsetS = 90e-6;
    e.pulseWidthS = 1e-6;
    e.pulseStartsS = {0.0};
    scene.emitters.push_back(e);
    const platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 5500e6;
    d.spanHz = len * 1.25e6;
    d.agcStepDb = r.agcStepDb(d);
    const uint32_t count = uint32_t(kFrames) * uint32_t(len);
    const auto iq = r.renderIq(d, 0, count);
    auto q10 = [](int32_t v) { return uint16_t(int16_t(std::min((v + 32) >> 6, 511) << 6)); };
    std::vector<uint32_t> words(count);
    for (uint32_t k = 0; k < count; k++)
        words[k] = q10(iq[k].i) | uint32_t(q10(iq[k].q)) << 16;
    std::vector<float> power(words.size());
    radarWeakSpectra(words.data(), kFrames, len, false, power.data());
    return power;
}

constexpr int32_t kMaxPulses = 16384;
constexpr int32_t kMinFrames = 175, kMaxFrames = 7145;  // intervals of 140 us to 5.7 ms

void BM_RadarWeakPulses(benchmark::State& state)
{
    const int32_t len = int32_t(state.range(0));
    const std::vector<float> power = weakRadarPower(len);
    std::vector<radarWeakPulse_t> pulses(kMaxPulses);
    int32_t n = 0;
    for (auto _ : state) {
        n = radarWeakPulses(power.data(), kFrames, len, false, pulses.data(), kMaxPulses);
        benchmark::DoNotOptimize(pulses.data());
        benchmark::ClobberMemory();
    }
    state.counters["pulses"] = n;
    state.SetItemsProcessed(state.iterations() * int64_t(power.size()));
}
BENCHMARK(BM_RadarWeakPulses)->ArgName("len")->Arg(16)->Arg(32);

// The train search over the pulses of the same dwell, its work buffers kept from call to call as
// the daemon keeps them.
void BM_RadarWeakTrain(benchmark::State& state)
{
    const int32_t len = int32_t(state.range(0));
    const std::vector<float> power = weakRadarPower(len);
    std::vector<radarWeakPulse_t> pulses(kMaxPulses);
    const int32_t n = std::max(0, radarWeakPulses(power.data(), kFrames, len, false, pulses.data(), kMaxPulses));
    radarWeakWork_t work;
    radarWeakTrain_t t{};
    bool found = false;
    for (auto _ : state) {
        found = radarWeakTrain(pulses.data(), n, kFrames, kMinFrames, kMaxFrames, work, &t);
        benchmark::DoNotOptimize(t);
    }
    state.counters["pulses"] = n;
    state.counters["count"] = found ? t.count : 0;
    state.SetItemsProcessed(state.iterations() * int64_t(power.size()));
}
BENCHMARK(BM_RadarWeakTrain)->ArgName("len")->Arg(16)->Arg(32);

// A copy of the same power values.
void BM_Reference_CopyPower(benchmark::State& state)
{
    const int32_t len = int32_t(state.range(0));
    const std::vector<float> power = weakRadarPower(len);
    std::vector<float> copy(power.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), power.data(), power.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(power.size()));
}
BENCHMARK(BM_Reference_CopyPower)->ArgName("len")->Arg(16)->Arg(32);

}  // namespace
