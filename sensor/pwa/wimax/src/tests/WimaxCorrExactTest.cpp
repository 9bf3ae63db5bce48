// The correlator against its former loops (WimaxCorrReference.h), word for word: rendered WiMAX
// and Wi-Fi bursts and full-scale random samples, every variant, both rates, with and without a
// bandwidth, on windows from too short for the longest lags to several milliseconds.

#include "sensor/pwa/wimax/src/tests/WimaxCorrReference.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"

#include "platform/card/CarrierWaveform.h"
#include "platform/card/OfdmWaveform.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/WimaxWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The waveform lands 1e6 Hz off the centre, then both halves of each sample get noise a tenth of
// the amplitude. The noise seed is fixed, so every run compares the same words.
std::vector<uint32_t> render(platform::IqWaveform& w, int n, double amplitude)
{
    std::vector<double> i(static_cast<size_t>(n)), q(static_cast<size_t>(n));
    w.startRun(0);
    w.add(i.data(), q.data(), 0, uint32_t(n), 0, 1e6, amplitude);
    platform::SceneRandom noise(9);
    std::vector<uint32_t> in(static_cast<size_t>(n));
    for (size_t k = 0; k < size_t(n); k++) {
        // A burst at amplitude 20000 plus its noise can pass the 16-bit range. Clamping pins such
        // a peak at 32767 or -32768, where the bare cast would wrap it to the opposite sign.
        const auto I = static_cast<int16_t>(std::clamp(std::lround(i[k] + amplitude * 0.1 * noise.normal()), -32768L, 32767L));
        const auto Q = static_cast<int16_t>(std::clamp(std::lround(q[k] + amplitude * 0.1 * noise.normal()), -32768L, 32767L));
        in[k] = uint16_t(I) | uint32_t(uint16_t(Q)) << 16;
    }
    return in;
}

// A 64-bit linear congruential generator, its output fixed by s. Only the upper 32 bits are taken,
// because the low bits of such a generator repeat after short periods. Both halves span the full
// 16-bit range.
std::vector<uint32_t> random(uint64_t s, int n)
{
    std::vector<uint32_t> in(static_cast<size_t>(n));
    for (auto& v : in) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<uint32_t>(s >> 32);
    }
    return in;
}

TEST(WimaxCorrExact, TheBandFilterMatchesOneDotProductPerOutputWordForWord)
{
    // Lengths about the filter's blocks of 16 and 512 outputs and the mixer's of 4 x 1024 (and
    // past 16 of those), random and rendered samples, offsets either side, and a width that leaves
    // the samples alone.
    struct Case {
        double fs;
        int n;
        int32_t offsetKhz;
        uint32_t bwKhz;
    };
    // In the reference the filter has 33 taps at 20 MHz and 65 at 40 MHz, so the shortest inputs
    // lie wholly inside its zero padding. 70000 samples pass 16 x 4096 = 65536. The 40000 kHz case
    // is refused: 1.2 x 40 MHz = 48 MHz is not below 0.8 x 40 MHz = 32 MHz.
    const Case cases[] = {{20e6, 1, 0, 3200},      {20e6, 15, 1250, 3200},    {20e6, 16, -2500, 5000}, {20e6, 17, 0, 1400},
                          {20e6, 511, 4000, 3200}, {20e6, 513, -7000, 9200},  {20e6, 6000, 300, 3500}, {40e6, 33, 0, 9200},
                          {40e6, 1025, -9000, 5000}, {40e6, 12000, 11000, 3200}, {40e6, 100, 0, 40000}, {40e6, 70000, -3000, 5000}};
    for (const Case& c : cases)
        for (uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(c.fs / 1e6) + " MHz, n " + std::to_string(c.n) + ", offset " + std::to_string(c.offsetKhz) + " kHz, bw " +
                         std::to_string(c.bwKhz) + " kHz, seed " + std::to_string(seed));
            // The temporary waveform lives until the end of the full expression, so the reference
            // that render takes stays valid throughout the call.
            const std::vector<uint32_t> in = seed == 1 ? random(c.n, c.n) : render(*std::make_unique<platform::WimaxWaveform>(c.fs, 9.2e6, 31), c.n, 3000);
            wimaxWork_t work;
            wimaxReference::BandWork was;
            const bool now = wimaxBandLimit(work, in.data(), c.n, c.fs, c.offsetKhz, c.bwKhz);
            ASSERT_EQ(now, wimaxReference::bandLimit(was, in.data(), c.n, c.fs, c.offsetKhz, c.bwKhz));
            // A refused width makes the reference return before it writes its output, so there are
            // words to compare only after true.
            if (now) {
                ASSERT_EQ(work.band, was.out);
            }
        }
}

TEST(WimaxCorrExact, TheCorrelatorMatchesTheFormerLoopsWordForWord)
{
    struct Input {
        std::string what;
        double fs;
        std::vector<uint32_t> in;
    };
    std::vector<Input> inputs;
    for (double fs : {20e6, 40e6}) {
        platform::WimaxWaveform mobile(fs, 9.2e6, 21), fixed35(fs, 3.5e6, 22);
        platform::OfdmWaveform wifi(fs, 16.6e6, 23);
        platform::CarrierWaveform tone(fs, 24);
        const std::string r = fs == 20e6 ? " 20" : " 40";
        inputs.push_back({"mobile" + r, fs, render(mobile, 24000, 3000)});
        // The large amplitude drives peaks into render's clamp, so saturated samples are compared
        // too.
        inputs.push_back({"fixed" + r, fs, render(fixed35, 15000, 20000)});
        inputs.push_back({"wifi" + r, fs, render(wifi, 9000, 1500)});
        inputs.push_back({"tone" + r, fs, render(tone, 7000, 800)});
        inputs.push_back({"random" + r, fs, random(fs == 20e6 ? 3 : 4, 12000)});
        // Short windows: the class lags need three symbol periods, the reference lags one.
        inputs.push_back({"short" + r, fs, random(5, fs == 20e6 ? 6500 : 12000)});
        inputs.push_back({"shorter" + r, fs, random(6, fs == 20e6 ? 2500 : 5000)});
    }
    // Seven samples are under the reference's minimum of 8: it zeroes the result words and returns
    // with its folds untouched.
    inputs.push_back({"tiny", 20e6, random(7, 7)});
    for (const Input& in : inputs)
        for (int variant = 0; variant < 4; variant++)
            for (uint32_t bw : {0u, 3200u, 9200u}) {
                // A bandwidth of 0 computes every lag of the variant. Any other value skips the
                // lags whose class does not admit it, which changes how many folds are filled and
                // in which slots.
                SCOPED_TRACE(in.what + " variant " + std::to_string(variant) + " bw " + std::to_string(bw));
                // The reference writes only 1 + 2 x pairs words for the variant. Zeroing both
                // arrays to full size lets the comparison also catch a write past them.
                uint32_t now[1 + 2 * WIMAX_MAXPAIRS] = {}, was[1 + 2 * WIMAX_MAXPAIRS] = {};
                // Fresh storage for each combination: a fold the reference never reaches keeps
                // tuUs = -1 and P = 0, and the loop below compares those defaults as well.
                wimaxWork_t work;
                wimaxReference::Work ref;
                wimaxCorrelate(work, in.in.data(), int32_t(in.in.size()), in.fs, variant, now, bw);
                wimaxReference::correlate(ref, in.in.data(), int32_t(in.in.size()), in.fs, variant, was, bw);
                for (int k = 0; k < 1 + 2 * WIMAX_MAXPAIRS; k++)
                    ASSERT_EQ(now[k], was[k]) << "word " << k;
                // The folds themselves, to the last bit: the rounded words above would hide a
                // sum taken in another order.
                for (int j = 0; j < WIMAX_MAXPAIRS; j++) {
                    const wimaxFold_t& a = work.folds[j];
                    const wimaxReference::Fold& b = ref.folds[j];
                    ASSERT_EQ(a.P, b.P) << "fold " << j;
                    ASSERT_EQ(a.tuUs, b.tuUs) << "fold " << j;
                    // With P at 0 the lag was unused or the window too short for it. The reference
                    // then returns before sizing its sums, so they hold no result to compare.
                    if (a.P == 0)
                        continue;
                    ASSERT_EQ(a.hits, b.hits) << "fold " << j;
                    ASSERT_EQ(a.f1, b.f1) << "fold " << j;
                    ASSERT_EQ(a.f2, b.f2) << "fold " << j;
                    // The sizes must agree before the loop indexes fr and fi by the reference's
                    // length. The present fold keeps real and imaginary parts in separate arrays,
                    // the reference in one complex array.
                    ASSERT_EQ(a.fr.size(), b.fc.size()) << "fold " << j;
                    for (size_t k = 0; k < b.fc.size(); k++) {
                        ASSERT_EQ(a.fr[k], b.fc[k].real()) << "fold " << j << " phase " << k;
                        ASSERT_EQ(a.fi[k], b.fc[k].imag()) << "fold " << j << " phase " << k;
                    }
                }
                // Storage kept from a longer call changes nothing.
                wimaxCorrelate(work, in.in.data(), int32_t(in.in.size() / 2), in.fs, variant, now, bw);
                // Both sides reuse their storage on half the samples. A window that is now too
                // short must give zeroed words, not those left in the arrays by the longer call.
                wimaxReference::correlate(ref, in.in.data(), int32_t(in.in.size() / 2), in.fs, variant, was, bw);
                for (int k = 0; k < 1 + 2 * WIMAX_MAXPAIRS; k++)
                    ASSERT_EQ(now[k], was[k]) << "half, word " << k;
            }
}

}  // namespace
