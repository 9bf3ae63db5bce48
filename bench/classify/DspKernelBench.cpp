// The daemon's hottest host routines (FSK receive, sync correlation, WiMAX correlator and band filter, Canopy
// spectra, oven track) beside the loops they replaced (the references the tests hold them to,
// run here on the same samples) and beside a copy of the same input (memcpy), all in one run.
// "differ" counts output words that differ from the former loop's (0: the same output).
//
// For instruction counts: valgrind --tool=callgrind --toggle-collect='kfhCorrHost*' (or the
// reference's name, e.g. 'kfhReference::corr*') bench_dsp_kernels --benchmark_filter=Correlation
// --benchmark_min_time=0.001; callgrind_annotate shows the routine's instructions and its calls
// (the former entry points stay out of line for that).

#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/pwa/canopy/src/tests/CanopySpectrumReference.h"
#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/pwa/gc/src/tests/MicHostReference.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/tests/KfhHostReference.h"
#include "sensor/pwa/wimax/src/tests/WimaxCorrReference.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"
#include "bench/classify/ClassBenchWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using HostFn = void (*)(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*);

// Sets the "differ" counter. Only the common length is compared word by word, and unequal sizes
// add one: five words against an equal first four count 1, not 0.
void differ(benchmark::State& state, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t n = a.size() == b.size() ? 0 : 1;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++)
        n += a[k] != b[k];
    state.counters["differ"] = double(n);
}

// The reference: a copy of the routine's input, as many bytes.
void copyPass(benchmark::State& state, const std::vector<uint32_t>& in)
{
    // Allocated once, outside the loop, so that only the copy is timed.
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 4);
        benchmark::ClobberMemory();
    }
    // Counts input bytes, four to a word, as the receive, WiMAX, Canopy and oven benchmarks do, so
    // their rates can be read against this one.
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * 4));
}

// ---- FSK receive and correlation on a received window (20 Msample/s, decimation 10) ----

std::vector<uint32_t> fskInput(bool dect)
{
    // The seed is fixed, so separate calls render the same scene and the copy and both routines
    // work on the same samples.
    const platform::Scene scene = platform::SceneParser::parse(
        dect ? "seed 5\nnoise -166\nemitter dect freq=2441 bw=500 power=-58 duty=7.29 period=10000 addr=3a5c0f1e27\n"
             : "seed 5\nnoise -166\nemitter bluetooth freq=2441 bw=1000 power=-55 duty=60 period=625 lap=9e8b33\n",
        "b.scene");
    // At 20 Msample/s, 9000 samples last 450 us and 4000 last 200 us. The emitter at 2441 MHz lies
    // 1 MHz above the centre.
    return classBench::packedIq(scene, 2440e6, 20e6, 0, dect ? 9000 : 4000);
}

// One receive call with its buffers. The call points at blk and blk points into in, so an object
// must stay where it was built: a copy would still refer to the first one.
struct FskCall {
    std::vector<uint32_t> in;
    dspm_blk_t blk{};
    dspm_call_t rx{};
    std::vector<uint32_t> out1, out2;
    explicit FskCall(bool dect) : in(fskInput(dect))
    {
        // The block's size is in bytes, while the slot's count below is in 32-bit words.
        blk = dspm_blk_t{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
        kfhFskRxParams_t* p = kfhFskRxParams(&rx);
        // In kHz: the emitter's 1 MHz distance from the centre, then the 20 Msample/s rate.
        p->offset = 1000;
        p->rate = 20000;
        p->dec = 10;
        p->g2 = 128;
        p->g4 = 1920;
        rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
        rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
        // Needs the parameters and slots filled in first. It sets the output counts, which start
        // at zero, so the buffers can be sized only after it.
        kfhFskRxPre(&rx);
        out1.assign(size_t(rx.slot[1].count) + 1, 0);
        out2.assign(size_t(rx.slot[2].count), 0);
    }
    std::vector<uint32_t> run(HostFn fn)
    {
        // The third argument is the buffer of slot 2 and the fourth that of slot 1; exchanged,
        // each output would land in a buffer sized for the other.
        fn(&rx, in.data(), out2.data(), out1.data());
        // Returns a copy, because the next run writes into the same two buffers and would change
        // the result being compared.
        std::vector<uint32_t> all = out1;
        all.insert(all.end(), out2.begin(), out2.end());
        return all;
    }
};

void BM_Copy_FskWindow(benchmark::State& state) { copyPass(state, fskInput(state.range(0) != 0)); }
BENCHMARK(BM_Copy_FskWindow)->Arg(0)->Arg(1);

// Times fn and then compares it with other. The loop calls fn directly, since run() would add the
// copying of the outputs to the time.
void fskReceive(benchmark::State& state, HostFn fn, HostFn other)
{
    FskCall c(state.range(0) != 0);
    for (auto _ : state) {
        fn(&c.rx, c.in.data(), c.out2.data(), c.out1.data());
        benchmark::DoNotOptimize(c.out1.data());
    }
    differ(state, c.run(fn), c.run(other));
    state.SetBytesProcessed(state.iterations() * int64_t(c.in.size() * 4));
}

// Before and present share one driver with the two functions exchanged, so both report a
// comparison of the same pair.
void BM_Before_FskReceive(benchmark::State& state) { fskReceive(state, kfhReference::fskRx, kfhFskRxHost); }
BENCHMARK(BM_Before_FskReceive)->Arg(0)->Arg(1);
void BM_FskReceive(benchmark::State& state) { fskReceive(state, kfhFskRxHost, kfhReference::fskRx); }
BENCHMARK(BM_FskReceive)->Arg(0)->Arg(1);

// Arg 0: the Bluetooth search (11-sample reference, every second sample, 100 lags); arg 1: the
// DECT search (77 samples, every sample, 350 lags) with one of its six references.
struct CorrCall {
    // Declared first so that it is built first: blk below points into its out1.
    FskCall rx;
    dspm_blk_t blk{};
    dspm_call_t cc{};
    std::vector<uint32_t> out;
    explicit CorrCall(bool dect) : rx(dect)
    {
        // The present receiver makes the input for both correlators, so a difference between them
        // cannot come from the receive step.
        rx.run(kfhFskRxHost);
        // Static, so that the table, and the reference taken from it for the call, outlive this
        // constructor.
        static kfhKind_t kinds[KFH_NKIND];
        kfhParamsInit(kinds, 40000, 40000);
        const kfhKind_t& K = kinds[dect ? 1 : 0];
        blk = dspm_blk_t{reinterpret_cast<uint8_t*>(rx.out1.data()), uint32_t(rx.out1.size() * 4), dspm_blk_HOST};
        kfhCorrParams_t* cp = kfhCorrParams(&cc);
        cp->ref = K.Refs[0];
        cp->refLen = K.RefLen;
        // Matches the sample step of the search: 2 for every second sample, 1 for every sample.
        cp->mode = dect ? 1 : 2;
        cp->searchStart = K.SearchStart;
        // Caps the lags by the received length, two samples to a word. With 200 words a 77-sample
        // reference leaves 323 of 350 lags, while an 11-sample one keeps its 100. The subtraction
        // is unsigned, so the samples must not be fewer than the reference.
        cp->searchLen = std::min<uint32_t>(K.SearchLen, uint32_t(2 * rx.rx.slot[1].count) - K.RefLen);
        cc.slot[0] = dspm_slot_t{&blk, nullptr, 0, rx.rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
        cc.slot[2].flags = dspm_slot_OUT;
        kfhCorrPre(&cc);
        out.assign(size_t(cp->searchLen) + 3, 0);
    }
    std::vector<uint32_t> run(HostFn fn)
    {
        // This call has no slot 1 output, hence the null fourth argument.
        fn(&cc, rx.out1.data(), out.data(), nullptr);
        return out;
    }
};

void BM_Copy_CorrInput(benchmark::State& state)
{
    CorrCall c(state.range(0) != 0);
    copyPass(state, std::vector<uint32_t>(c.rx.out1.begin(), c.rx.out1.end()));
}
BENCHMARK(BM_Copy_CorrInput)->Arg(0)->Arg(1);

void correlation(benchmark::State& state, HostFn fn, HostFn other)
{
    CorrCall c(state.range(0) != 0);
    for (auto _ : state) {
        fn(&c.cc, c.rx.out1.data(), c.out.data(), nullptr);
        benchmark::DoNotOptimize(c.out.data());
    }
    differ(state, c.run(fn), c.run(other));
    // An item is one lag searched, so the two searches can be compared by cost per lag.
    state.SetItemsProcessed(state.iterations() * kfhCorrParams(&c.cc)->searchLen);
}

void BM_Before_Correlation(benchmark::State& state) { correlation(state, kfhReference::corr, kfhCorrHost); }
BENCHMARK(BM_Before_Correlation)->Arg(0)->Arg(1);
void BM_Correlation(benchmark::State& state) { correlation(state, kfhCorrHost, kfhReference::corr); }
BENCHMARK(BM_Correlation)->Arg(0)->Arg(1);

// ---- WiMAX correlator: 1 ms of a mobile WiMAX burst at 20 Msample/s; arg: the variant ----

constexpr uint32_t kWimaxSamples = 20000;

std::vector<uint32_t> wimaxInput() { return classBench::fixedWireless(platform::SceneEmitter::Kind::Wimax, kWimaxSamples); }

void BM_Copy_WimaxWindow(benchmark::State& state) { copyPass(state, wimaxInput()); }
BENCHMARK(BM_Copy_WimaxWindow);

// The former loop (before) or the present one; either's output against the other's.
void wimax(benchmark::State& state, bool before)
{
    const std::vector<uint32_t> in = wimaxInput();
    const int variant = int(state.range(0));
    // Room for one word and two more for each of up to WIMAX_MAXPAIRS pairs; both buffers have the
    // same size, so differ() compares them in full.
    std::vector<uint32_t> now(1 + 2 * WIMAX_MAXPAIRS), was(now.size());
    // The work areas live across iterations, so constructing them is not part of the time.
    wimaxReference::Work formerWork;
    wimaxWork_t work;
    for (auto _ : state) {
        if (before)
            wimaxReference::correlate(formerWork, in.data(), int32_t(in.size()), 20e6, variant, was.data(), 0);
        else
            wimaxCorrelate(work, in.data(), int32_t(in.size()), 20e6, variant, now.data(), 0);
        benchmark::ClobberMemory();
    }
    // The timed loop fills only one of the two outputs. Both are computed once more here, or a
    // result would be compared with zeros.
    wimaxReference::correlate(formerWork, in.data(), int32_t(in.size()), 20e6, variant, was.data(), 0);
    wimaxCorrelate(work, in.data(), int32_t(in.size()), 20e6, variant, now.data(), 0);
    differ(state, now, was);
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * 4));
}

void BM_Before_WimaxCorrelator(benchmark::State& state) { wimax(state, true); }
// DenseRange includes both ends: variants 0, 1, 2 and 3.
BENCHMARK(BM_Before_WimaxCorrelator)->DenseRange(0, 3);
void BM_WimaxCorrelator(benchmark::State& state) { wimax(state, false); }
BENCHMARK(BM_WimaxCorrelator)->DenseRange(0, 3);

// The pulse's band filter on the same burst, 3.2 MHz wide, 2 MHz off the centre.
void wimaxBand(benchmark::State& state, bool before)
{
    const std::vector<uint32_t> in = wimaxInput();
    wimaxReference::BandWork formerWork;
    wimaxWork_t work;
    for (auto _ : state) {
        if (before)
            wimaxReference::bandLimit(formerWork, in.data(), int32_t(in.size()), 20e6, 2000, 3200);
        else
            wimaxBandLimit(work, in.data(), int32_t(in.size()), 20e6, 2000, 3200);
        benchmark::ClobberMemory();
    }
    wimaxReference::bandLimit(formerWork, in.data(), int32_t(in.size()), 20e6, 2000, 3200);
    wimaxBandLimit(work, in.data(), int32_t(in.size()), 20e6, 2000, 3200);
    // Here the outputs are inside the work areas, not in buffers of the caller, so each routine
    // needs its own area for the comparison.
    differ(state, work.band, formerWork.out);
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * 4));
}

void BM_Before_WimaxBandFilter(benchmark::State& state) { wimaxBand(state, true); }
BENCHMARK(BM_Before_WimaxBandFilter);
void BM_WimaxBandFilter(benchmark::State& state) { wimaxBand(state, false); }
BENCHMARK(BM_WimaxBandFilter);

// ---- Canopy spectra: eight records over a 500 us burst; arg: the decimation ----

constexpr uint32_t kCanopySamples = 10000;

std::vector<uint32_t> canopyInput() { return classBench::fixedWireless(platform::SceneEmitter::Kind::Canopy, kCanopySamples); }

void BM_Copy_CanopyWindow(benchmark::State& state) { copyPass(state, canopyInput()); }
BENCHMARK(BM_Copy_CanopyWindow);

void canopy(benchmark::State& state, HostFn fn, HostFn other)
{
    std::vector<uint32_t> in = canopyInput();
    dspm_call_t call{};
    canopyParams_t* p = canopyParams(&call);
    // The emitter at 2452 MHz lies 2000 kHz above the 2450 MHz centre.
    p->offset = 2000;
    // Span and decimation both follow the argument: 20000 with 1, 40000 with 2.
    p->span = 20000 * uint32_t(state.range(0));
    p->subSpectra = 2;
    p->exponent = 5;
    p->dec = uint32_t(state.range(0));
    p->nSeg = 1;
    p->minLevel = 1;
    p->pos[0] = 0;
    // The single segment ends CANOPY_TAIL samples before the end of the input.
    p->pos[1] = kCanopySamples - CANOPY_TAIL;
    call.slot[0].count = int32_t(kCanopySamples);
    // Sized for the largest number of records, with two record words to each 32-bit word, and one
    // word more.
    std::vector<uint32_t> out(CANOPY_MAXREC * CANOPY_RECWORDS / 2 + 1), again(out.size());
    for (auto _ : state) {
        fn(&call, in.data(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // out still holds the last timed iteration's result, so only the other routine has to run
    // again.
    other(&call, in.data(), again.data(), nullptr);
    differ(state, out, again);
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * 4));
}

void BM_Before_CanopySpectra(benchmark::State& state) { canopy(state, canopyReference::spectra, canopyHost); }
BENCHMARK(BM_Before_CanopySpectra)->Arg(1)->Arg(2);
void BM_CanopySpectra(benchmark::State& state) { canopy(state, canopyHost, canopyReference::spectra); }
BENCHMARK(BM_CanopySpectra)->Arg(1)->Arg(2);

// ---- oven track: 12 ms of an oven burst at 20 Msample/s, one segment ----

constexpr uint32_t kOvenSamples = 240000;

std::vector<uint32_t> ovenInput()
{
    const platform::Scene scene =
        platform::SceneParser::parse("seed 5\nnoise -166\nemitter microwave freq=2452 bw=12000 power=-45 duty=45 period=16667 offset=1000\n",
                                     "b.scene");
    return classBench::packedIq(scene, 2450e6, 20e6, 0, kOvenSamples);
}

void BM_Copy_OvenWindow(benchmark::State& state) { copyPass(state, ovenInput()); }
BENCHMARK(BM_Copy_OvenWindow);

void oven(benchmark::State& state, HostFn fn, HostFn other)
{
    std::vector<uint32_t> in = ovenInput();
    const int32_t U = 20;
    // The segment stops two steps short of the window: 240000 / 20 - 2 = 11998. The field is an
    // int16_t, so a window of 655400 samples or more would no longer fit.
    gcMicSeg_t seg{0, static_cast<int16_t>(kOvenSamples / U - 2), 33, 16, 0};
    dspm_call_t call{};
    gcMicParams_t* p = gcMicParams(&call);
    p->nSeg = 1;
    p->dec = 2;
    // Centre minus oven frequency in kHz, with 15 fractional bits: -2000 * 32768 = -65536000,
    // which fits in 32 bits.
    p->ncoOffset = (2450000 - 2452000) * 32768;
    call.slot[0].count = int32_t(kOvenSamples);
    // Set by hand, as no preparing call is made here: 240000 / 20 + 3 = 12003 words, which also
    // sizes both output buffers.
    call.slot[2].count = int32_t(kOvenSamples) / U + 3;
    std::vector<uint32_t> out(size_t(call.slot[2].count)), again(out.size());
    for (auto _ : state) {
        // The fourth argument carries the segment list into the routine, whereas the receive call
        // uses that place for an output.
        fn(&call, in.data(), out.data(), reinterpret_cast<uint32_t*>(&seg));
        benchmark::DoNotOptimize(out.data());
    }
    other(&call, in.data(), again.data(), reinterpret_cast<uint32_t*>(&seg));
    differ(state, out, again);
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * 4));
}

void BM_Before_OvenTrack(benchmark::State& state) { oven(state, micReference::track, gcMicHost); }
BENCHMARK(BM_Before_OvenTrack);
void BM_OvenTrack(benchmark::State& state) { oven(state, gcMicHost, micReference::track); }
BENCHMARK(BM_OvenTrack);

}  // namespace
