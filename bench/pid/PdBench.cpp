// The pulse detector on recorded dwells of the default scene: 20 ms dwells across the 2.4 GHz
// band and two 5 GHz positions, their receiver events and pulse-detector records rendered by the
// simulated card once, then detected again and again. Counters: "air" is seconds of monitored
// air per CPU second (50 or more keeps the detector under 2 % of a core), "pulses" pulses per
// CPU second. The reference beside it in the same run touches the same input bytes only.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/card/SceneParser.h"
#include "platform/card/DetectorRecords.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/pid/src/hals1_pd.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"

namespace {

constexpr uint32_t kTicks = 800000;  // 20 ms

// One dwell's input, kept so it can be replayed. The offset is pullRecorded's read position: 0
// before a pass, the size of pd after it.
struct Recorded {
    std::vector<uint8_t> pd;
    std::vector<halsRerEvent_t> events;
    pdDwell_t dwell{};
    size_t offset = 0;
};

// Source for pullBytes; pulls counts the calls, so the buffer is handed over once.
struct Bytes {
    std::vector<uint8_t> data;
    int pulls = 0;
};

// Lays each word out low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22
// 11.
std::vector<uint8_t> toBytes(const std::vector<uint32_t>& w) {
    std::vector<uint8_t> b(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int k = 0; k < 4; ++k)
            b[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
    return b;
}

// The first call hands out the whole buffer and later ones return 0, as does an empty buffer at
// once; on 0 the out pointer stays unset. The bytes are lent, so the Bytes object must outlive the
// processing.
uint32_t pullBytes(void* d, const uint8_t** out) {
    auto* c = static_cast<Bytes*>(d);
    if (c->pulls++ > 0 || c->data.empty())
        return 0;
    *out = c->data.data();
    return static_cast<uint32_t>(c->data.size());
}

// Renders each centre frequency's receiver bytes, turns them into events through hals1rer_Process,
// and stores these with the pulse bytes and the dwell's parameters. The dwell's data pointers are
// left for the benchmark loop to set, because the elements still move as the vector grows.
std::vector<Recorded> record() {
    static const platform::Scene scene = platform::SceneParser::load(platform::SceneParser::defaultScenePath());
    const platform::SceneRenderer renderer(scene);
    std::vector<Recorded> out;
    uint64_t tick = 40000000;
    const halOwner_t chip = hal_Create({});
    dwellIf_t ifs;
    ifs.rer.pull = pullBytes;
    std::unique_ptr<dwellCtx_t> processing = dwell_Create(ifs);
    for (double mhz : {2412.0, 2432.0, 2452.0, 2472.0, 5180.0, 5500.0}) {
        platform::SceneDwell sd;
        sd.centreHz = mhz * 1e6;
        sd.spanHz = 40e6;
        sd.startTick = tick;
        sd.ticks = kTicks;
        sd.rerAlwaysOn = true;  // as the daemon programs the receiver: no threshold
        // Leaves a 1 ms gap between dwells: the first starts at tick 40,000,000, the second at
        // 40,840,000.
        tick += kTicks + 40000;
        Bytes rerBytes{toBytes(renderer.renderEvents(sd))};
        halsRerDwell_t rd{};
        rd.Flags = hals_rer_flag_RER;
        // MHz to kHz: 2412.0 becomes 2412000.
        rd.CF = static_cast<int32_t>(mhz * 1000);
        rd.BaseTime = sd.startTick;
        rd.DwellTime = static_cast<int32_t>(kTicks);
        rd.RateNum = 1;
        rd.RateDen = 1;
        rd.RerData = &rerBytes;
        hals1rer_Process(*chip, processing->rer, &rd);
        Recorded r;
        // The events are copied out before hals1rer_Free releases the dwell's results.
        r.events.assign(rd.Events, rd.Events + rd.nEvents);
        hals1rer_Free(&rd);
        r.pd = toBytes(renderer.renderPulses(sd));
        pdDwell_t& d = r.dwell;
        d.Nr = static_cast<uint32_t>(out.size());
        d.Tstmp = rd.BaseTime;
        d.DwellTime = rd.DwellTime;
        d.CF = rd.CF;
        d.Span = 40000;
        d.PowOffset = platform::DetectorRecords::kPowerOffset;
        // Noise power in one of 256 bins of the 40 MHz span, in steps of 1/128 dB. A bin is
        // 156,250 Hz wide, which adds about 51.94 dB; with a scene noise of -174 the sum is
        // -122.06, or -15624 before the offset is added.
        d.NoiseLvl = static_cast<int16_t>(std::lround((scene.noiseDbmPerHz + 10 * std::log10(40e6 / 256)) * 128) + d.PowOffset);
        d.DcLevel = PD_LEVEL_NONE;
        d.DecRate = 1;
        d.RateByte = 160;
        d.pdLBE = 8;
        d.pdRBE = 247;
        out.push_back(std::move(r));
    }
    processing.reset();
    return out;
}

// Hands out all the pulse bytes in one call, then returns 0 until the offset is set back to 0.
uint32_t pullRecorded(void*, void* data, const uint8_t** out) {
    auto* r = static_cast<Recorded*>(data);
    if (r->offset >= r->pd.size())
        return 0;
    *out = r->pd.data();
    r->offset = r->pd.size();
    return static_cast<uint32_t>(r->pd.size());
}

void BM_PulseDetector(benchmark::State& state) {
    // Static, so the rendering is done once, outside the timed loop, even when the library calls
    // this function repeatedly.
    static std::vector<Recorded> dwells = record();
    pdEnv_t env{};
    env.pull = pullRecorded;
    env.alloc = [](void*, uint32_t bytes, void** block) {
        *block = std::malloc(bytes);
        return *block;
    };
    env.release = [](void*, void* block) { std::free(block); };
    pdCtx_t* ctx = pdCreate(env);
    int64_t pulses = 0, records = 0;
    for (auto _ : state) {
        for (Recorded& r : dwells) {
            // Without this rewind each pass after the first would pull no bytes.
            r.offset = 0;
            r.dwell.PdData = &r;
            r.dwell.PdBytes = static_cast<uint32_t>(r.pd.size());
            r.dwell.Rer = r.events.data();
            r.dwell.nRer = static_cast<int32_t>(r.events.size());
            pdProcess(ctx, &r.dwell);
            // The counts are added up before pdFree is given the dwell.
            pulses += r.dwell.nPulses;
            records += r.dwell.nRecords;
            pdFree(ctx, &r.dwell);
        }
    }
    pdDestroy(ctx);
    // Air time of one iteration: 800,000 ticks at 40 MHz are 0.02 s, times six dwells is 0.12 s.
    // At 100 iterations per CPU second the counter shows 12.
    const double air = double(kTicks) / 40e6 * double(dwells.size());
    state.counters["air"] = benchmark::Counter(air * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pulses"] = benchmark::Counter(double(pulses), benchmark::Counter::kIsRate);
    // A plain average over all dwells processed, not a rate.
    state.counters["records/dwell"] = double(records) / double(state.iterations() * dwells.size());
}
BENCHMARK(BM_PulseDetector)->Unit(benchmark::kMicrosecond);

// Reference: reading the same records and events once, as any consumer must.
void BM_TouchInput(benchmark::State& state) {
    static std::vector<Recorded> dwells = record();
    std::vector<uint8_t> sink(1 << 20);
    for (auto _ : state) {
        for (const Recorded& r : dwells) {
            // The copy is capped at the sink's 1 MiB, so a longer record buffer cannot overrun it.
            std::memcpy(sink.data(), r.pd.data(), std::min(r.pd.size(), sink.size()));
            std::memcpy(sink.data(), r.events.data(), std::min(r.events.size() * sizeof(halsRerEvent_t), sink.size()));
            // Makes the sink's address visible outside the loop, so the compiler can't drop the
            // copies.
            benchmark::DoNotOptimize(sink.data());
        }
    }
    // Same formula as in BM_PulseDetector, so the two air counters compare directly.
    const double air = double(kTicks) / 40e6 * double(dwells.size());
    state.counters["air"] = benchmark::Counter(air * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TouchInput)->Unit(benchmark::kMicrosecond);

}  // namespace
