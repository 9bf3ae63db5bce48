// The FSK/hopping classifier's host programs on a 200 us Bluetooth window at 20 Msample/s
// (4000 samples): FSK receive (mix, filter, decimate by 10, FM-demodulate) and the correlation
// search, beside a reference measured in the same run: one complex multiply-accumulate pass
// over the window (the least any receiver must spend on its samples). The 802.15.4 programs
// (delimiter search, chip-rate reception) and the DECT resampling run on a 2 ms ZigBee frame's
// baseband and a DECT window, each beside the same kind of reference pass over its input.

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_dect.h"
#include "sensor/pwa/kfh/src/kfh_zigbee.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"
#include "bench/classify/ClassBenchWindow.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times the receive, search and resampling programs by calling their host functions directly on
// synthetic input. Each program benchmark builds a call record around borrowed vectors, runs the
// pre hook, sizes the output from the slot counts the hook leaves behind, and only then enters the
// timed loop. The correlation and ZigBee benchmarks take their input from an FSK receive done
// once, untimed, during setup. Rendering, allocation and hooks therefore stay out of the measured
// time.
constexpr uint32_t kSamples = 4000;

// The emitter is on for 0.6 * 625 us = 375 us of each period, longer than the 200 us that 4000
// samples cover at 20 Msample/s.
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
    return classBench::packedIq(scene, 2440e6, 20e6, 0, kSamples);
}

void BM_Reference_MacPass(benchmark::State& state)
{
    const std::vector<uint32_t> in = window();
    classBench::macPass(state, in);
}
BENCHMARK(BM_Reference_MacPass);

void BM_FskReceive(benchmark::State& state)
{
    // Left non-const because the block descriptor holds a mutable byte pointer into this vector,
    // which must outlive every host call. The descriptor's size is in bytes, hence the factor of 4
    // per packed I/Q word.
    std::vector<uint32_t> in = window();
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), kSamples * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    // In kHz, like the rate: the emitter at 2441 MHz lies 1000 kHz above the window's 2440 MHz
    // centre. Moving either frequency in window() means changing this too.
    p->offset = 1000;
    p->rate = 20000;
    p->dec = 10;
    p->g2 = 128;
    p->g4 = 1920;
    p->chanKhz = static_cast<uint32_t>(state.range(0));  // 0: the whole decimated band; DECT's 864 narrows it
    rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(kSamples), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    if (kfhFskRxPre(&rx) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    // Must follow the pre hook, since the slot counts were zero until it ran.
    std::vector<uint32_t> out1(rx.slot[1].count), out2(rx.slot[2].count);
    for (auto _ : state) {
        // The output for slot 2 is passed before the one for slot 1; both are plain word pointers,
        // so the compiler would not notice a swap.
        kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
        benchmark::DoNotOptimize(out1.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_FskReceive)->Arg(0)->Arg(864);

// Runs the receiver once to get slot 1's output, then times only the search for the first
// reference of kind 0 in it.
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
    // Wraps the receiver's output without copying, so out1 must not be resized from here on.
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
    // The rate counts searched positions, not input samples, so it can't be compared directly with
    // the receiver's or the reference pass's.
    state.SetItemsProcessed(state.iterations() * cp->searchLen);
}
BENCHMARK(BM_Correlation);

// A 2 ms ZigBee frame at 20 Msample/s through program 1: its baseband (2 Msample/s) and
// demodulated samples.
struct ZbWindow {
    std::vector<uint32_t> out1, out2;
    ZbWindow()
    {
        // A duty of 4 percent of a 50000 us period gives the 2 ms frame.
        const platform::Scene scene = platform::SceneParser::parse(
            "seed 5\nnoise -166\nemitter zigbee freq=2441 bw=1400 power=-60 duty=4 period=50000 offset=0 addr=4f21\n", "b.scene");
        // At 20 Msample/s this is 2.025 ms, slightly longer than the frame; decimating by 10
        // leaves roughly 4050 samples.
        const uint32_t n = 40500;
        std::vector<uint32_t> in = classBench::packedIq(scene, 2440e6, 20e6, 20, n);
        dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), n * 4, dspm_blk_HOST};
        dspm_call_t rx{};
        kfhFskRxParams_t* p = kfhFskRxParams(&rx);
        p->offset = 1000;
        p->rate = 20000;
        p->dec = 10;
        p->g2 = 128;
        rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(n), 16, dspm_slot_IN, 0, 0};
        rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
        kfhFskRxPre(&rx);
        out1.resize(size_t(rx.slot[1].count));
        out2.resize(size_t(rx.slot[2].count));
        kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
    }
};

void BM_Reference_MacPassZb(benchmark::State& state)
{
    const ZbWindow w;
    // Passes over out2, because that is the slot 0 input of both ZigBee programs below.
    classBench::macPass(state, w.out2);
}
BENCHMARK(BM_Reference_MacPassZb);

void BM_ZigbeeCorrelation(benchmark::State& state)
{
    ZbWindow w;
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(w.out1.data()), uint32_t(w.out1.size() * 4), dspm_blk_HOST};
    dspm_blk_t o2{reinterpret_cast<uint8_t*>(w.out2.data()), uint32_t(w.out2.size() * 4), dspm_blk_HOST};
    dspm_call_t cc{};
    kfhZbCorrParams(&cc)->searchStart = 60;
    kfhZbCorrParams(&cc)->searchLen = 200;
    // The start offset of 80 appears three times and must agree: here, in the count reduced by it,
    // and in the pointer given to the host call. Otherwise the slot would describe different
    // samples from those read, or run past the end of the vector.
    cc.slot[0] = dspm_slot_t{&o2, nullptr, 80, int32_t(w.out2.size()) - 80, 16, dspm_slot_IN, 0, 0};
    // The second input reaches the program only through this slot; the host call has no pointer
    // argument for it.
    cc.slot[1] = dspm_slot_t{&o1, nullptr, 0, int32_t(w.out1.size()), 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    if (kfhZbCorrPre(&cc) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> res(ZB_RES_WORDS);
    for (auto _ : state) {
        kfhZbCorrHost(&cc, w.out2.data() + 80, res.data(), nullptr);
        benchmark::DoNotOptimize(res.data());
    }
    // Checks the last iteration's result, so a search that misses the delimiter reports an error
    // instead of a plausible timing.
    if (!(res[ZB_RES_FOUND] & 1))
        state.SkipWithError("no delimiter found");
    // Repeats the searchLen set above; change both together.
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ZigbeeCorrelation);

void BM_ZigbeeReception(benchmark::State& state)
{
    ZbWindow w;
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(w.out1.data()), uint32_t(w.out1.size() * 4), dspm_blk_HOST};
    dspm_blk_t o2{reinterpret_cast<uint8_t*>(w.out2.data()), uint32_t(w.out2.size() * 4), dspm_blk_HOST};
    dspm_call_t zc{};
    // Reception starts 258 samples in, which is 129 us at 2 Msample/s. The slot's offset, its
    // count and the host pointer all use this one constant.
    const int32_t at = 256 + 2;
    zc.slot[0] = dspm_slot_t{&o2, nullptr, at, int32_t(w.out2.size()) - at, 16, dspm_slot_IN, 0, 0};
    zc.slot[1] = dspm_slot_t{&o1, nullptr, 0, int32_t(w.out1.size()), 16, dspm_slot_IN, 0, 0};
    zc.slot[2].flags = dspm_slot_OUT;
    kfhZbRxParams(&zc)->amp = 1000;
    if (kfhZbRxPre(&zc) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> chips(size_t(zc.slot[2].count));
    for (auto _ : state) {
        kfhZbRxHost(&zc, w.out2.data() + at, chips.data(), nullptr);
        benchmark::DoNotOptimize(chips.data());
    }
    // Counts the input samples from the start offset onward, not the chips produced.
    state.SetItemsProcessed(state.iterations() * zc.slot[0].count);
}
BENCHMARK(BM_ZigbeeReception);

// Needs no rendered scene: a synthetic ramp is resampled from 2000 to 1152 kHz, so 800 input
// samples correspond to about 460 output samples.
void BM_DectResample(benchmark::State& state)
{
    std::vector<uint32_t> in(400);  // 400 us of demodulated samples in pairs
    // Fills both halves of each word with the same sample of a ramp that starts at -4500 and wraps
    // at k = 244. For k = 1 the value is -4463, or 0xEE91, and the word becomes 0xEE91EE91. The
    // uint16_t cast stops the sign extension of negative values from spilling into the upper half.
    for (size_t k = 0; k < in.size(); k++)
        in[k] = uint32_t(uint16_t(int16_t(k * 37 % 9000 - 4500))) * 0x10001u;
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
    dspm_call_t rc{};
    kfhResampParams(&rc)->rateIn = 2000;
    kfhResampParams(&rc)->rateOut = 1152;
    rc.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
    rc.slot[2].flags = dspm_slot_OUT;
    if (kfhResampPre(&rc) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> out(size_t(rc.slot[2].count));
    for (auto _ : state) {
        kfhResampHost(&rc, in.data(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // Doubled because each input word carries two samples.
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(in.size()));
}
BENCHMARK(BM_DectResample);

}  // namespace
