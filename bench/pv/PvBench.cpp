// The post-processing of PvF and PvT streams on one dwell's samples at 40 MS/s: a PvF trace of
// 1024 points from one 2048-point dwell (51.2 us of air), and a PvT trace of 1000 points over
// a 5 ms sweep (200,000 samples through the resolution filter). Counters: "traces" per CPU
// second, and "air" = seconds of air those traces cover per CPU second (above 1 the stream
// keeps up with a receiver that is never idle). The references in the same run do the least
// work on the same samples: FFTW's float transform and power of the PvF dwell, and a float
// power sum per point of the PvT sweep.

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "sensor/src/kernel/Kernel.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/pv/pelmo2.h"

namespace {

constexpr double kRateHz = 40e6;
constexpr int kPvfFft = 2048, kPvfPoints = 1024;
constexpr int kPvtPoints = 1000, kPvtFrame = 200;  // 5 ms at 40 MS/s
constexpr uint32_t kPvtSamples = kPvtPoints * kPvtFrame;

uint64_t recordsSent = 0;
bool discard(void*, uint32_t, const uint8_t*, uint32_t)
{
    ++recordsSent;
    return true;
}

// The module log needs a kernel and its ring (made once, after every static object, and kept to
// the end); nothing here reads it.
void startLog()
{
    alignas(8) static uint8_t ring[64 * 1024];
    static const bool started = [] {
        new Kernel;
        deLog2Start(ring, sizeof ring);
        return true;
    }();
    (void)started;
}

// Noise at about -60 dBFS with a tone at -20 dBFS and a burst switching on and off: the samples
// a Wi-Fi channel beside a carrier gives.
std::vector<int16_t> samples(uint32_t count, double toneBins, uint32_t period)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 23);
    std::vector<int16_t> iq(2 * size_t(count));
    for (uint32_t k = 0; k < count; ++k) {
        const double ph = 2 * M_PI * toneBins * k / kPvfFft;
        const double burst = (period && (k / period) % 3 == 0) ? 8000 : 0;
        iq[2 * k] = static_cast<int16_t>(std::lround(3277 * std::cos(ph) + burst + noise(rng)));
        iq[2 * k + 1] = static_cast<int16_t>(std::lround(3277 * std::sin(ph) + noise(rng)));
    }
    return iq;
}

struct Streams {
    pelmo2Ctx_t* ctx = nullptr;
    Streams()
    {
        startLog();
        pelmo2Env_t env;
        env.send = discard;
        ctx = pelmo2Create(env, 2 * kPvtSamples);
    }
    ~Streams()
    {
        for (pelmo2Slot_t& s : ctx->slots)
            delete s.inst;
        pelmo2Destroy(ctx);
    }
    pelmo2Inst_t* make(int kind, uint16_t points)
    {
        int slot = -1;
        if (pelmo2SlotAlloc(ctx, 7 + kind, &slot) != 1)
            return nullptr;
        pelmo2Inst_t* i = ctx->slots[slot].inst;
        if (pelmo2InstInit(ctx, i, kind) != 1)
            return nullptr;
        i->streamId = 7 + kind;
        i->points = points;
        i->state = 2;
        i->videoAlpha = 0x4000;
        i->oneMinusAlpha = 0x3FFF;
        i->videoAvgMode = 1;
        i->rate = static_cast<uint32_t>(kRateHz / 1000);
        i->ditherMask = 0x000F;
        return i;
    }
};

// A PvF stream whose sweep is one dwell of 2048 samples giving its 1024 points.
pelmo2Inst_t* pvf(Streams& s)
{
    pelmo2Inst_t* i = s.make(1, kPvfPoints);
    i->fftSize = kPvfFft;
    i->fftLog2 = 11;
    if (pelmo2AllocFftMemory(i, kPvfFft) != 1)
        return nullptr;
    pelmo2SetWindow(i, 2);
    i->rbwHz = static_cast<uint32_t>(kRateHz / kPvfFft);
    i->rbwKhz = i->rbwHz / 1000;
    i->dispCentre = 2437000;
    i->firstHz = 2437000000LL - int64_t(i->rbwHz) * (kPvfPoints / 2 - 1);
    i->lastHz = 2437000000LL + int64_t(i->rbwHz) * (kPvfPoints / 2);
    i->dwellsPerSweep = 1;
    i->rxBins = i->stepBins = 1712;
    i->imageWidth = 13;
    return i;
}

void BM_PvfTrace1024(benchmark::State& state)
{
    Streams s;
    pelmo2Inst_t* i = pvf(s);
    if (!i) {
        state.SkipWithError("no PvF stream");
        return;
    }
    const std::vector<int16_t> iq = samples(kPvfFft, 150.3, 0);
    std::vector<int16_t> work(iq.size());
    uint64_t t = 0;
    const uint64_t sent0 = recordsSent;
    for (auto _ : state) {
        work = iq;  // the dwell's samples are worked in place
        pelmo2PvfProcess(i, work.data(), 2437000, 0, ++t, 3);
        benchmark::DoNotOptimize(i->combTrace[kPvfPoints / 2]);
    }
    state.counters["traces"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["air"] = benchmark::Counter(double(state.iterations()) * kPvfFft / kRateHz, benchmark::Counter::kIsRate);
    state.counters["sent"] = double(recordsSent - sent0) / double(state.iterations());  // records a trace
}
BENCHMARK(BM_PvfTrace1024);

void BM_PvfReferenceFftwPower(benchmark::State& state)
{
    const std::vector<int16_t> iq = samples(kPvfFft, 150.3, 0);
    fftwf_complex* in = fftwf_alloc_complex(kPvfFft);
    fftwf_complex* out = fftwf_alloc_complex(kPvfFft);
    fftwf_plan plan = fftwf_plan_dft_1d(kPvfFft, in, out, FFTW_FORWARD, FFTW_MEASURE);
    std::vector<float> power(kPvfPoints);
    for (auto _ : state) {
        for (int k = 0; k < kPvfFft; ++k) {
            in[k][0] = iq[2 * k];
            in[k][1] = iq[2 * k + 1];
        }
        fftwf_execute(plan);
        for (int p = 0; p < kPvfPoints; ++p) {
            const fftwf_complex& v = out[(p + kPvfFft - kPvfPoints / 2) % kPvfFft];
            power[p] = 10 * std::log10(v[0] * v[0] + v[1] * v[1] + 1e-20f);
        }
        benchmark::DoNotOptimize(power.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.counters["traces"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["air"] = benchmark::Counter(double(state.iterations()) * kPvfFft / kRateHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PvfReferenceFftwPower);

void BM_PvtTrace5ms(benchmark::State& state)
{
    Streams s;
    pelmo2Inst_t* i = s.make(2, kPvtPoints);
    if (!i || pelmo2DesignVideoFilter(static_cast<uint32_t>(kRateHz), 500000, 2, &i->vf) != 1) {
        state.SkipWithError("no PvT stream");
        return;
    }
    i->vfOn = 1;  // a 1 MHz resolution bandwidth
    i->frame = kPvtFrame;
    i->pointsPerDwell = kPvtPoints;
    i->sbSize = kPvtSamples;
    i->scratch = s.ctx->scratch;
    i->scratchWords = s.ctx->scratchWords;
    const std::vector<int16_t> iq = samples(kPvtSamples, 150.3, 2048);
    std::vector<int16_t> work(iq.size());
    uint64_t t = 0;
    const uint64_t sent0 = recordsSent;
    for (auto _ : state) {
        work = iq;
        pelmo2PvtProcess(i, work.data(), kPvtSamples, 0, ++t);
        benchmark::DoNotOptimize(i->combTrace[kPvtPoints / 2]);
    }
    state.counters["traces"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["air"] = benchmark::Counter(double(state.iterations()) * kPvtSamples / kRateHz, benchmark::Counter::kIsRate);
    state.counters["sent"] = double(recordsSent - sent0) / double(state.iterations());  // records a trace
}
BENCHMARK(BM_PvtTrace5ms);

void BM_PvtReferencePowerSum(benchmark::State& state)
{
    const std::vector<int16_t> iq = samples(kPvtSamples, 150.3, 2048);
    std::vector<float> level(kPvtPoints);
    for (auto _ : state) {
        for (int p = 0; p < kPvtPoints; ++p) {
            float sum = 0;
            const int16_t* f = iq.data() + 2 * size_t(p) * kPvtFrame;
            for (int k = 0; k < kPvtFrame; ++k)
                sum += float(f[2 * k]) * f[2 * k] + float(f[2 * k + 1]) * f[2 * k + 1];
            level[p] = 10 * std::log10(sum / kPvtFrame + 1e-20f);
        }
        benchmark::DoNotOptimize(level.data());
    }
    state.counters["traces"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["air"] = benchmark::Counter(double(state.iterations()) * kPvtSamples / kRateHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PvtReferencePowerSum);

}  // namespace
