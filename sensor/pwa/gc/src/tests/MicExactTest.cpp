// Program 5 (the oven's frequency track) against its former loops (MicHostReference.h), word for
// word: rendered oven bursts and noise at both decimations, full-scale random samples, several
// segments with gaps, and a track buffer too small for its trailer.

#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/pwa/gc/src/tests/MicHostReference.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The seed is fixed, so a failing combination renders the same samples again. The emitter sits 2
// MHz above the dwell's centre, the distance the first NCO offset in the test is built from.
std::vector<uint32_t> render(platform::SceneEmitter::Kind kind, double bwHz, uint32_t n)
{
    platform::Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -166;
    platform::SceneEmitter e;
    e.kind = kind;
    e.name = "x";
    e.modulation = platform::SceneEmitter::Modulation::Noise;
    e.frequencyHz = 2452e6;
    e.bandwidthHz = bwHz;
    e.powerDbm = -45;
    e.periodS = 16667e-6;
    e.duty = 0.45;
    e.offsetS = 1e-3;
    scene.emitters.push_back(e);
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2450e6;
    d.spanHz = 20e6;
    const std::vector<platform::IqSample> iq = r.renderIq(d, 0, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        in[k] = uint16_t(iq[k].i) | uint32_t(uint16_t(iq[k].q)) << 16;
    return in;
}

std::vector<uint32_t> random(uint64_t s, uint32_t n)
{
    std::vector<uint32_t> in(n);
    for (auto& v : in) {
        // A linear congruential step modulo 2^64. The upper 32 bits are kept because the low bits
        // of such a generator repeat with short periods.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<uint32_t>(s >> 32);
    }
    return in;
}

using HostFn = void (*)(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*);

// Segments come by value, so each routine starts from its own copy even if it writes to them. The
// samples are shared by reference, so the comparison relies on the first routine leaving them
// unchanged.
std::vector<uint32_t> run(HostFn fn, std::vector<uint32_t>& in, uint16_t dec, int32_t ncoOffset, std::vector<gcMicSeg_t> seg, int32_t words)
{
    const int32_t U = 40 / dec;
    dspm_call_t call{};
    gcMicParams_t* p = gcMicParams(&call);
    p->nSeg = int16_t(seg.size());
    p->dec = dec;
    p->ncoOffset = ncoOffset;
    call.slot[0].count = int32_t(in.size());
    // With words at 0 the track gets one word per unit of U samples and 3 more: 200000 samples at
    // dec 1 give 200000 / 40 + 3 = 5003.
    call.slot[2].count = words > 0 ? words : int32_t(in.size()) / U + 3;
    // The fill pattern makes untouched words comparable: a word that just one routine writes shows
    // up as a difference, unless it happens to write this very value.
    std::vector<uint32_t> out2(size_t(call.slot[2].count), 0xA5A5A5A5u);
    fn(&call, in.data(), out2.data(), reinterpret_cast<uint32_t*>(seg.data()));
    return out2;
}

TEST(MicExact, TheTrackMatchesTheFormerLoopsWordForWord)
{
    using K = platform::SceneEmitter::Kind;
    struct Input {
        const char* what;
        std::vector<uint32_t> in;
    } inputs[] = {{"oven", render(K::Microwave, 12e6, 200000)}, {"wifi", render(K::Wifi, 18e6, 120000)}, {"random", random(3, 90000)}};
    for (Input& in : inputs)
        for (uint16_t dec : {uint16_t(1), uint16_t(2)}) {
            const int32_t U = 40 / dec;
            // Unit counts are narrowed to int16_t in the segments below, so they must stay under
            // 32768. The largest here is 200000 / 20 = 10000, at dec 2.
            const int32_t units = int32_t(in.in.size()) / U;
            // One segment over the window; three with gaps, the last running past the samples.
            const std::vector<gcMicSeg_t> one = {{0, int16_t(units - 2), 33, 16, 0}};
            const std::vector<gcMicSeg_t> three = {
                {0, int16_t(units / 4), 33, 16, 9}, {0, 40, 33, 16, 200}, {0, int16_t(units), 33, 16, 0}};
            // The subtraction comes first to stay within 32 bits: -2000 * 32768 = -65536000 fits,
            // 2450000 * 32768 would not.
            for (int32_t nco : {(2450000 - 2452000) * 32768, 0, 123456789})
                for (const auto* seg : {&one, &three})
                    for (int32_t words : {0, 300}) {
                        SCOPED_TRACE(std::string(in.what) + " dec " + std::to_string(dec) + " nco " + std::to_string(nco) + " segments " +
                                     std::to_string(seg->size()) + " words " + std::to_string(words));
                        const std::vector<uint32_t> now = run(gcMicHost, in.in, dec, nco, *seg, words);
                        const std::vector<uint32_t> was = run(micReference::track, in.in, dec, nco, *seg, words);
                        ASSERT_EQ(now.size(), was.size());
                        // Comparing the whole buffer also covers the words past the end of the
                        // track. The first mismatch ends the test, and the trace names its
                        // combination.
                        for (size_t k = 0; k < now.size(); k++)
                            ASSERT_EQ(now[k], was[k]) << "word " << k;
                    }
        }
}

}  // namespace
