#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct HostCopy {
    std::vector<uint8_t> bytes;
    int pulls = 0;
};

uint32_t pullOnce(void* d, const uint8_t** out) {
    auto* c = static_cast<HostCopy*>(d);
    if (c->pulls++ > 0 || c->bytes.empty())
        return 0;
    *out = c->bytes.data();
    return static_cast<uint32_t>(c->bytes.size());
}

void toBytes(const std::vector<uint32_t>& w, HostCopy& c) {
    c.bytes.resize(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int k = 0; k < 4; ++k)
            c.bytes[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
    c.pulls = 0;
}

// One 10 ms dwell of the default scene at 2437 MHz: statistics and receiver events rendered by
// the card, then processed by the daemon. The counter "realtime" is dwell time per wall time:
// above 1 the simulation keeps up with the dwells it simulates.
void BM_RenderAndProcessDwell(benchmark::State& state) {
    static const platform::Scene scene = platform::SceneParser::fromEnvironment();
    platform::SceneRenderer renderer(scene);
    platform::SceneDwell d;
    d.spanHz = static_cast<double>(state.range(0)) * 1e6;
    d.ticks = 400000;
    d.levelShift = 155;
    // The dwell processing of a chip layer without a card: the pieces come from the renderer.
    hal_Create({});
    dwellIf_t ifs;
    ifs.st.pull = pullOnce;
    ifs.rer.pull = pullOnce;
    dwell_Create(ifs);
    static halsStResult_t result[256];
    static uint8_t activity[256], occ0[32], occ1[4], occ2[1], peaks[256];
    halsStSched_t sched{};
    sched.BinsPerDwell = 256;
    sched.LastBin = 255;
    sched.Result = result;
    sched.Activity = activity;
    sched.Occupancy[0] = occ0;
    sched.Occupancy[1] = occ1;
    sched.Occupancy[2] = occ2;
    sched.PeakHist = peaks;
    HostCopy st, rer;
    uint64_t tick = 40000000;
    for (auto _ : state) {
        d.startTick = tick;
        tick += d.ticks;
        uint32_t numFft = 0;
        toBytes(renderer.renderStatistics(d, &numFft), st);
        toBytes(renderer.renderEvents(d), rer);

        halsStDwell_t dwell{};
        dwell.Sched = &sched;
        dwell.SaLevel = d.levelShift * 32;
        dwell.StData = &st;
        dwell.statNumFFT = numFft;
        dwell.Tstamp = d.startTick;
        benchmark::DoNotOptimize(hals1st_Process(&dwell));

        halsRerDwell_t r{};
        r.Flags = hals_rer_flag_RER;
        r.BaseTime = d.startTick;
        r.DwellTime = static_cast<int32_t>(d.ticks);
        r.RateNum = static_cast<uint32_t>(state.range(0));
        r.RateDen = 40;
        r.RerData = &rer;
        hals1rer_Process(&r);
        benchmark::DoNotOptimize(r.nEvents);
        hals1rer_Free(&r);
    }
    dwell_Destroy();
    hal_Destroy();
    state.counters["realtime"] = benchmark::Counter(d.ticks / d.ticksPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_RenderAndProcessDwell)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
