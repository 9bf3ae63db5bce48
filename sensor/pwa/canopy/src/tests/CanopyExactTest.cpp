// The short spectra against their former loops (CanopySpectrumReference.h), word for word:
// rendered two-tone frames and carriers at every decimation the program takes, full-scale random
// samples (the level halves down), several segments, and offsets either side of the centre.

#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/pwa/canopy/src/tests/CanopySpectrumReference.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/CanopyWaveform.h"
#include "platform/card/CarrierWaveform.h"
#include "platform/card/SceneRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> render(platform::IqWaveform& w, int n, double amplitude, double offsetHz)
{
    std::vector<double> i(static_cast<size_t>(n)), q(static_cast<size_t>(n));
    w.startRun(0);
    w.add(i.data(), q.data(), 0, uint32_t(n), 0, offsetHz, amplitude);
    platform::SceneRandom noise(99);
    std::vector<uint32_t> in(static_cast<size_t>(n));
    for (size_t k = 0; k < size_t(n); k++) {
        // The clamp keeps a strong signal plus noise from wrapping to the opposite sign in 16
        // bits.
        const auto I = static_cast<int16_t>(std::clamp(std::lround(i[k] + 30 * noise.normal()), -32768L, 32767L));
        const auto Q = static_cast<int16_t>(std::clamp(std::lround(q[k] + 30 * noise.normal()), -32768L, 32767L));
        in[k] = uint16_t(I) | uint32_t(uint16_t(Q)) << 16;
    }
    return in;
}

std::vector<uint32_t> random(uint64_t s, int n)
{
    std::vector<uint32_t> in(static_cast<size_t>(n));
    for (auto& v : in) {
        // A 64-bit linear congruential step; the upper half is kept because the low bits of such a
        // generator repeat quickly.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<uint32_t>(s >> 32);
    }
    return in;
}

using HostFn = void (*)(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*);

// Runs either implementation on an identical, freshly zeroed call. pos holds start and end pairs
// and must not exceed CANOPY_MAXPOS entries, since the copy checks nothing.
std::vector<uint32_t> run(HostFn fn, std::vector<uint32_t>& in, int32_t offsetKhz, uint32_t span, uint32_t dec,
                          const std::vector<uint32_t>& pos, uint32_t minLevel)
{
    dspm_call_t call{};
    canopyParams_t* p = canopyParams(&call);
    p->offset = offsetKhz;
    p->span = span;
    p->subSpectra = 2;
    p->exponent = 5;
    p->dec = dec;
    p->nSeg = uint32_t(pos.size() / 2);
    p->minLevel = minLevel;
    std::copy(pos.begin(), pos.end(), p->pos);
    call.slot[0].count = int32_t(in.size());
    // Eight records of 70 16-bit words fill 280 words; the extra one takes the 0xFFFF end mark
    // after a full set. The fill pattern exposes a word that only one implementation writes.
    std::vector<uint32_t> out(CANOPY_MAXREC * CANOPY_RECWORDS / 2 + 1, 0xA5A5A5A5u);
    fn(&call, in.data(), out.data(), nullptr);
    return out;
}

TEST(CanopyExact, SpectraMatchTheFormerLoopsWordForWord)
{
    platform::CanopyWaveform two(20e6, 10e6, 5), twoWide(40e6, 10e6, 6);
    platform::CarrierWaveform tone(20e6, 7);
    struct Input {
        const char* what;
        std::vector<uint32_t> in;
    } inputs[] = {{"two-tone", render(two, 12000, 3000, 0)},
                  {"two-tone offset", render(two, 12000, 20000, -3e6)},
                  {"two-tone at 40 MHz", render(twoWide, 20000, 3000, 2e6)},
                  {"carrier", render(tone, 12000, 500, 1.5e6)},
                  {"random", random(8, 20000)}};
    for (Input& in : inputs)
        for (uint32_t dec : {1u, 2u})
            for (int32_t offset : {0, 2000, -3125, 7777}) {
                const int32_t n = int32_t(in.in.size());
                // The tail leaves room for the filter: at dec 2 a record of 512 samples reads 518.
                const std::vector<uint32_t> one = {0, uint32_t(n - CANOPY_TAIL)};
                // With 12000 samples at dec 1 the segments hold 5, 0, 15 and 20 records of 256; of
                // these 40, every fifth is taken, giving eight.
                const std::vector<uint32_t> several = {100, 1400, 1500, 1600, 2000, uint32_t(n / 2), uint32_t(n / 2 + 700),
                                                       uint32_t(n - CANOPY_TAIL)};
                for (const auto* pos : {&one, &several})
                    for (uint32_t minLevel : {1u, 400u}) {
                        SCOPED_TRACE(std::string(in.what) + " dec " + std::to_string(dec) + " offset " + std::to_string(offset) +
                                     " segments " + std::to_string(pos->size() / 2) + " min " + std::to_string(minLevel));
                        const uint32_t span = 20000 * dec;
                        const std::vector<uint32_t> now = run(canopyHost, in.in, offset, span, dec, *pos, minLevel);
                        const std::vector<uint32_t> was = run(canopyReference::spectra, in.in, offset, span, dec, *pos, minLevel);
                        // Compares 32-bit words, so word 35 is the second record's header and
                        // level.
                        for (size_t k = 0; k < now.size(); k++)
                            ASSERT_EQ(now[k], was[k]) << "word " << k;
                    }
            }
}

}  // namespace
