#include "platform/card/DwellSamples.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/dwell/hals_st_stages.h"
#include "sensor/src/hal/hal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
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

struct DwellProcessing {
    halsStResult_t result[256];
    uint8_t activity[256], occ0[32], occ1[4], occ2[1], peaks[256];
    halsStSched_t sched{};
    HostCopy st, rer;
    halOwner_t hal;                          // the chip layer made for the benchmark
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing made for the benchmark

    DwellProcessing() {
        // The dwell processing of a chip layer without a card: the pieces come from the renderer.
        hal = hal_Create({});
        dwellIf_t ifs;
        ifs.st.pull = pullOnce;
        ifs.rer.pull = pullOnce;
        processing = dwell_Create(ifs);
        sched.BinsPerDwell = 256;
        sched.LastBin = 255;
        sched.Result = result;
        sched.Activity = activity;
        sched.Occupancy[0] = occ0;
        sched.Occupancy[1] = occ1;
        sched.Occupancy[2] = occ2;
        sched.PeakHist = peaks;
    }
    // The daemon's processing of one dwell's statistics and receiver events.
    void run(const platform::SceneDwell& d, uint32_t numFft, uint32_t rateNum) {
        st.pulls = rer.pulls = 0;
        halsStDwell_t dwell{};
        dwell.Sched = &sched;
        dwell.SaLevel = d.levelShift * 32;
        dwell.StData = &st;
        dwell.statNumFFT = numFft;
        dwell.Tstamp = d.startTick;
        benchmark::DoNotOptimize(hals1st_Process(*hal, processing->st, &dwell));

        halsRerDwell_t r{};
        r.Flags = hals_rer_flag_RER;
        r.BaseTime = d.startTick;
        r.DwellTime = static_cast<int32_t>(d.ticks);
        r.RateNum = rateNum;
        r.RateDen = 40;
        r.RerData = &rer;
        hals1rer_Process(*hal, processing->rer, &r);
        benchmark::DoNotOptimize(r.nEvents);
        hals1rer_Free(&r);
    }
};

platform::SceneDwell dwellAt(int64_t spanMhz) {
    platform::SceneDwell d;
    d.spanHz = static_cast<double>(spanMhz) * 1e6;
    d.ticks = 400000;
    d.levelShift = 155;
    return d;
}

const platform::Scene& defaultScene() {
    static const platform::Scene scene = platform::SceneParser::fromEnvironment();
    return scene;
}

// Mixed scenes of every kind the card renders: the first `emitters` of the 40- or 80-emitter load
// scene (0: the default scene).
const platform::Scene& mixedScene(int64_t emitters) {
    static const platform::Scene busy40 = platform::SceneParser::load(BUSY_SCENES "/busy-40.scene");
    static const platform::Scene busy80 = platform::SceneParser::load(BUSY_SCENES "/busy-80.scene");
    static const platform::Scene busy25 = [] {
        platform::Scene s = busy40;
        s.emitters.resize(25);
        return s;
    }();
    switch (emitters) {
    case 25: return busy25;
    case 40: return busy40;
    case 80: return busy80;
    default: return defaultScene();
    }
}

// One 10 ms dwell of the default scene at 2437 MHz: statistics and receiver events rendered by
// the card, then processed by the daemon. The counter "realtime" is dwell time per CPU time:
// above 1 the simulation keeps up with the dwells it simulates.
void BM_RenderAndProcessDwell(benchmark::State& state) {
    platform::SceneRenderer renderer(defaultScene());
    platform::SceneDwell d = dwellAt(state.range(0));
    static DwellProcessing p;
    uint64_t tick = 40000000;
    for (auto _ : state) {
        d.startTick = tick;
        tick += d.ticks;
        uint32_t numFft = 0;
        toBytes(renderer.renderStatistics(d, &numFft), p.st);
        toBytes(renderer.renderEvents(d), p.rer);
        p.run(d, numFft, static_cast<uint32_t>(state.range(0)));
    }
    state.counters["realtime"] = benchmark::Counter(d.ticks / d.ticksPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

// The card's whole dwell (statistics, receiver events and pulses) and the daemon's processing,
// at 40 MHz, of the default scene (0) and of mixed scenes of range(0) emitters.
void BM_MixedDwell(benchmark::State& state) {
    platform::SceneRenderer renderer(mixedScene(state.range(0)));
    platform::SceneDwell d = dwellAt(40);
    static DwellProcessing p;
    uint64_t tick = 40000000;
    std::vector<uint32_t> events, pulses;
    for (auto _ : state) {
        d.startTick = tick;
        tick += d.ticks;
        uint32_t numFft = 0;
        toBytes(renderer.renderStatistics(d, &numFft), p.st);
        renderer.renderRecords(d, &events, &pulses);
        benchmark::DoNotOptimize(pulses.data());
        toBytes(events, p.rer);
        p.run(d, numFft, 40);
    }
    state.counters["realtime"] = benchmark::Counter(d.ticks / d.ticksPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

// Snapshot samples of the same scenes: 1 ms at 40 MHz, "realtime" as below.
void BM_MixedSnapshot(benchmark::State& state);

// Reference: the daemon's processing alone, of a dwell rendered once beforehand.
void BM_ProcessDwellOnly(benchmark::State& state) {
    platform::SceneRenderer renderer(defaultScene());
    platform::SceneDwell d = dwellAt(state.range(0));
    d.startTick = 40000000;
    static DwellProcessing p;
    uint32_t numFft = 0;
    toBytes(renderer.renderStatistics(d, &numFft), p.st);
    toBytes(renderer.renderEvents(d), p.rer);
    for (auto _ : state)
        p.run(d, numFft, static_cast<uint32_t>(state.range(0)));
    state.counters["realtime"] = benchmark::Counter(d.ticks / d.ticksPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

// Snapshot samples: 1 ms of a dwell at 2437 MHz, of the default scene and (the reference) of its
// noise floor alone. "realtime" is sample time per CPU time.
void renderSnapshot(benchmark::State& state, const platform::Scene& scene, int64_t spanMhz) {
    platform::SceneRenderer renderer(scene);
    platform::SceneDwell d = dwellAt(spanMhz);
    const uint32_t count = static_cast<uint32_t>(d.spanHz / 1000);
    uint64_t tick = 40000000;
    for (auto _ : state) {
        d.startTick = tick;
        tick += d.ticks;
        renderer.renderIq(d, 0, count, [](uint32_t, const platform::IqSample* s, uint32_t n) { benchmark::DoNotOptimize(s[n - 1]); });
    }
    state.counters["realtime"] = benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["samples_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderSnapshot(benchmark::State& state) { renderSnapshot(state, defaultScene(), state.range(0)); }

void BM_MixedSnapshot(benchmark::State& state) {
    renderSnapshot(state, mixedScene(state.range(0)), 40);
}

// The same 1 ms at 20 MHz asked for in parts of range(0) samples, as reads of chip memory fill
// it: what each call's set-up costs beside the samples.
void BM_RenderSnapshotInParts(benchmark::State& state) {
    platform::SceneRenderer renderer(defaultScene());
    platform::SceneDwell d = dwellAt(20);
    const uint32_t count = static_cast<uint32_t>(d.spanHz / 1000), part = static_cast<uint32_t>(state.range(0));
    uint64_t tick = 40000000;
    for (auto _ : state) {
        d.startTick = tick;
        tick += d.ticks;
        for (uint32_t first = 0; first < count; first += part)
            renderer.renderIq(d, first, std::min(part, count - first),
                              [](uint32_t, const platform::IqSample* s, uint32_t n) { benchmark::DoNotOptimize(s[n - 1]); });
    }
    state.counters["samples_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

// The same parts from one set-up of the dwell, as the card fills a capture's memory.
void BM_RenderSnapshotInPartsOneSetUp(benchmark::State& state) {
    platform::SceneDwell d = dwellAt(20);
    const uint32_t count = static_cast<uint32_t>(d.spanHz / 1000), part = static_cast<uint32_t>(state.range(0));
    uint64_t tick = 40000000;
    for (auto _ : state) {
        d.startTick = tick;
        tick += d.ticks;
        platform::DwellSamples samples(defaultScene(), d);
        for (uint32_t first = 0; first < count; first += part)
            samples.render(first, std::min(part, count - first), [](uint32_t, const platform::IqSample* s, uint32_t n) { benchmark::DoNotOptimize(s[n - 1]); });
    }
    state.counters["samples_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderSnapshotNoiseOnly(benchmark::State& state) {
    platform::Scene quiet;
    quiet.noiseDbmPerHz = defaultScene().noiseDbmPerHz;
    quiet.seed = defaultScene().seed;
    renderSnapshot(state, quiet, state.range(0));
}

// ---- Statistics records: one record of 256 bins and two ranges decoded (a dwell's statistics
// block sends one per period), beside the reader it replaced (a bit at a time) ----

namespace formerStatistics {

uint64_t get(const uint32_t* w, size_t n, size_t& pos, int bits)
{
    uint64_t v = 0;
    for (int i = 0; i < bits; ++i) {
        if (pos / 32 >= n)
            return 0;
        v = v << 1 | ((w[pos / 32] >> (31 - pos % 32)) & 1);
        ++pos;
    }
    return v;
}

int32_t getSigned(const uint32_t* w, size_t n, size_t& pos, int bits)
{
    const uint64_t v = get(w, n, pos, bits);
    return static_cast<int32_t>(static_cast<int64_t>(v << (64 - bits)) >> (64 - bits));
}

// The fields of a record as the decoder reads them, without its checks.
void decode(const uint32_t* words, int nRanges, halsStRecord_t* out)
{
    const size_t n = hals1st_RecordWords(nRanges) - 1;
    const uint32_t* w = words + 1;
    size_t pos = 2;
    out->Header = words[0];
    out->A = getSigned(w, n, pos, 10);
    out->B = getSigned(w, n, pos, 9);
    out->nFFT = static_cast<uint32_t>(get(w, n, pos, 11));
    for (int b = 0; b < HALS_ST_BINS; ++b) {
        out->Duty[b] = static_cast<uint32_t>(get(w, n, pos, 11));
        out->Ave[b] = get(w, n, pos, 37);
        out->Max[b] = getSigned(w, n, pos, 10);
    }
    for (int k = 0; k < nRanges; ++k) {
        out->RangeDuty[k] = static_cast<uint32_t>(get(w, n, pos, 11));
        out->RangeAve[k] = get(w, n, pos, 37);
        get(w, n, pos, 16);
    }
}

}  // namespace formerStatistics

// Random fields but nFFT at its largest (bits 21..31 of the first word after the header), so
// every duty passes, and zero ranges (the last four words).
std::vector<uint32_t> statisticsRecord()
{
    std::vector<uint32_t> words(hals1st_RecordWords(2));
    uint64_t s = 0x2545F4914F6CDD1Dull;
    for (uint32_t& v : words) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<uint32_t>(s >> 32);
    }
    words[1] |= 0x7FF;
    std::fill(words.end() - 4, words.end(), 0u);
    return words;
}

void statistics(benchmark::State& state, bool former)
{
    const std::vector<uint32_t> words = statisticsRecord();
    auto now = std::make_unique<halsStRecord_t>(), was = std::make_unique<halsStRecord_t>();
    for (auto _ : state) {
        if (former)
            formerStatistics::decode(words.data(), 2, was.get());
        else
            benchmark::DoNotOptimize(hals1st_DecodeRecord(words.data(), 2, now.get()));
        benchmark::ClobberMemory();
    }
    formerStatistics::decode(words.data(), 2, was.get());
    const bool refused = hals1st_DecodeRecord(words.data(), 2, now.get()) != nullptr;
    int differ = refused || now->Header != was->Header || now->A != was->A || now->B != was->B || now->nFFT != was->nFFT;
    for (int b = 0; b < HALS_ST_BINS; ++b)
        differ += now->Duty[b] != was->Duty[b] || now->Ave[b] != was->Ave[b] || now->Max[b] != was->Max[b];
    for (int k = 0; k < 2; ++k)
        differ += now->RangeDuty[k] != was->RangeDuty[k] || now->RangeAve[k] != was->RangeAve[k];
    state.counters["fields_differ"] = differ;
}

void BM_Former_DecodeStatisticsRecord(benchmark::State& state) { statistics(state, true); }
void BM_DecodeStatisticsRecord(benchmark::State& state) { statistics(state, false); }

}  // namespace

BENCHMARK(BM_RenderAndProcessDwell)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedDwell)->Arg(0)->Arg(25)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedSnapshot)->Arg(0)->Arg(25)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessDwellOnly)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSnapshot)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSnapshotInParts)->Arg(512)->Arg(1365)->Arg(5461)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSnapshotInPartsOneSetUp)->Arg(512)->Arg(1365)->Arg(5461)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSnapshotNoiseOnly)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Former_DecodeStatisticsRecord);
BENCHMARK(BM_DecodeStatisticsRecord);
