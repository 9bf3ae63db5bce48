// The FSK receive and correlation programs against their former loops (KfhHostReference.h), word
// for word: on full-scale random samples, which reach the rounding and clamping edges, and on
// rendered packets of the kinds the classifier meets.

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/tests/KfhHostReference.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A linear congruential generator with 64 bits of state that gives out the upper 32. Its seeds are
// fixed, so a failing word comes back at the same place on the next run.
struct Lcg {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 32);
    }
    // The shift is arithmetic and keeps the sign: 16 bits give -32768 to 32767, 6 bits -32 to 31.
    // `bits` must lie in 1 to 16, since 0 would shift by the full word width.
    int16_t sample(int bits) { return static_cast<int16_t>(static_cast<int32_t>(next()) >> (32 - bits)); }
};

std::vector<uint32_t> randomWords(uint64_t seed, size_t n, int bits)
{
    Lcg g{seed};
    std::vector<uint32_t> w(n);
    for (auto& v : w)
        v = uint16_t(g.sample(bits)) | uint32_t(uint16_t(g.sample(bits))) << 16;
    return w;
}

// `first` and `n` count samples at 20 Msample/s. That rate has to agree with the 20000 kHz that
// fskRx sets, or the frequency offsets given in kHz would turn the samples by the wrong step.
std::vector<uint32_t> rendered(const std::string& emitter, double centreHz, uint32_t first, uint32_t n)
{
    const platform::Scene scene = platform::SceneParser::parse("seed 11\nnoise -166\n" + emitter + "\n", "exact.scene");
    platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = centreHz;
    d.spanHz = 20e6;
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, n);
    std::vector<uint32_t> w(n);
    for (uint32_t k = 0; k < n; k++)
        w[k] = uint16_t(iq[k].i) | uint32_t(uint16_t(iq[k].q)) << 16;
    return w;
}

using HostFn = void (*)(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*);

// Both outputs of program 1 on the samples, demodulated samples first; empty when the pre hook
// refuses.
std::vector<uint32_t> fskRx(HostFn fn, std::vector<uint32_t>& in, int32_t offsetKhz, uint32_t dec)
{
    // The block borrows the caller's samples, so `in` must outlive the call.
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = offsetKhz;
    p->rate = 20000;
    p->dec = dec;
    p->g2 = 128;
    p->g4 = 1920;
    rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    // The output sizes below are read from slots 1 and 2 only after this hook has run; before it
    // their counts are zero.
    if (kfhFskRxPre(&rx) != 0)
        return {};
    // Both programs start from the same fill, and out1 has one word more than its count. A word
    // that one program writes and the other leaves alone, the spare one included, therefore shows
    // up as a difference.
    std::vector<uint32_t> out1(size_t(rx.slot[1].count) + 1, 0xA5A5A5A5u), out2(size_t(rx.slot[2].count), 0xA5A5A5A5u);
    fn(&rx, in.data(), out2.data(), out1.data());
    out1.insert(out1.end(), out2.begin(), out2.end());
    return out1;
}

TEST(KfhHostExact, FskReceiveMatchesTheFormerLoopsWordForWord)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> in;
    };
    std::vector<Case> cases;
    cases.push_back({"full scale", randomWords(1, 4000, 16)});
    // Samples of -32 to 31 leave outputs of a few units, where a small change in the sums can move
    // a rounded word.
    cases.push_back({"quiet", randomWords(2, 3000, 6)});
    cases.push_back({"bluetooth", rendered("emitter bluetooth freq=2441 bw=1000 power=-55 duty=60 period=625 lap=9e8b33", 2440e6, 0, 4000)});
    cases.push_back({"dect", rendered("emitter dect freq=2442.5 bw=500 power=-50 duty=7.29 period=10000 addr=3a5c0f1e27", 2440e6, 0, 9000)});
    cases.push_back({"controller", rendered("emitter controller freq=2438 bw=850 power=-45 duty=8 period=4000 offset=0", 2440e6, 0, 3000)});
    // Overdriven: the filter's outputs clamp at both ends.
    std::vector<uint32_t> loud = randomWords(3, 2500, 16);
    for (size_t k = 0; k < loud.size(); k++)
        loud[k] = (k / 40) % 2 ? 0x80008000u : 0x7FFF7FFFu;
    cases.push_back({"clamped", loud});
    for (Case& c : cases)
        for (uint32_t dec : {1u, 2u, 3u, 7u, 10u, 20u})
            for (int32_t offset : {0, 1000, -2750, 4321}) {
                SCOPED_TRACE(std::string(c.what) + " dec " + std::to_string(dec) + " offset " + std::to_string(offset));
                const std::vector<uint32_t> now = fskRx(kfhFskRxHost, c.in, offset, dec);
                const std::vector<uint32_t> was = fskRx(kfhReference::fskRx, c.in, offset, dec);
                // Two refused runs would both be empty and compare equal, so the loop below would
                // pass without having compared a word.
                ASSERT_FALSE(now.empty());  // the pre hook took the window
                ASSERT_EQ(now.size(), was.size());
                for (size_t k = 0; k < now.size(); k++)
                    ASSERT_EQ(now[k], was[k]) << "word " << k << " of " << now.size();
            }
}

// The program reads a listed pulse's samples from the dwell's buffer itself when it runs (no
// host copy): packed or not, from any first sample, it gives what it gives on a copy.
TEST(KfhHostExact, FskReceiveReadingItsSamplesInPlaceGivesWhatACopyGives)
{
    const std::vector<uint32_t> dect =
        rendered("emitter dect freq=2442.5 bw=500 power=-50 duty=7.29 period=10000 addr=3a5c0f1e27", 2440e6, 0, 9000);
    // At width 10 a sample takes 20 bits, so first sample 5 begins at bit 100, the middle of byte
    // 12. The odd starts thus cover reads that do not begin on a byte.
    for (const uint8_t width : {uint8_t(16), uint8_t(12), uint8_t(10)})
        for (const int32_t first : {0, 5, 1003}) {
            SCOPED_TRACE("width " + std::to_string(width) + " first " + std::to_string(first));
            // The buffer as the card leaves it: I then Q, width bits each, packed from bit 0.
            const int32_t n = int32_t(dect.size()) - first;
            // Room for the widest packing, four bytes a sample, and eight zero bytes behind it. It
            // has to start as zeros because the packing below only sets bits.
            std::vector<uint8_t> buffer(dect.size() * 4 + 8, 0);
            std::vector<uint32_t> copy(size_t(n), 0);
            for (size_t k = 0; k < dect.size(); k++) {
                // The upper `width` bits of each half are kept. At width 12 the shift is 4 and the
                // mask 0xFFF, so 0xFFF3 becomes 0xFFF.
                const uint32_t mask = (1u << width) - 1, shift = 16 - width;
                const uint32_t i = (dect[k] & 0xFFFF) >> shift & mask, q = (dect[k] >> 16) >> shift & mask;
                const uint64_t v = uint64_t(i | q << width), bit = uint64_t(k) * 2 * width;
                // Bits go in lowest first. At width 10 sample 3 starts at bit 60, which is bit 4
                // of byte 7, and runs on into bytes 8 and 9.
                for (uint32_t b = 0; b < 2u * width; b++)
                    if (v >> b & 1)
                        buffer[(bit + b) / 8] |= uint8_t(1u << ((bit + b) % 8));
                // The copy holds what the packing kept, moved back to the top of 16 bits: 0xFFF at
                // width 12 becomes 0xFFF0, or -16. Reading in place has to scale its samples the
                // same way to match.
                if (int32_t(k) >= first)
                    copy[k - size_t(first)] = i << shift | (q << shift) << 16;
            }
            dspm_blk_t blk{buffer.data(), uint32_t(buffer.size()), dspm_blk_HOST};
            // Both runs describe the same packed buffer in slot 0. They differ in the in-place
            // flag and in the input pointer, which is null in place so that the samples cannot
            // come from the copy.
            auto run = [&](bool inPlace) {
                dspm_call_t rx{};
                kfhFskRxParams_t* p = kfhFskRxParams(&rx);
                p->offset = 2500;
                p->rate = 20000;
                p->dec = 10;
                p->g2 = 128;
                p->g4 = 1920;
                rx.slot[0] = dspm_slot_t{&blk, nullptr, first, n, width,
                                         static_cast<uint8_t>(dspm_slot_IN | (inPlace ? dspm_slot_INPLACE : 0)), 0, 0};
                rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
                EXPECT_EQ(kfhFskRxPre(&rx), 0);
                std::vector<uint32_t> out1(size_t(rx.slot[1].count) + 1, 0xA5A5A5A5u), out2(size_t(rx.slot[2].count), 0xA5A5A5A5u);
                kfhFskRxHost(&rx, inPlace ? nullptr : copy.data(), out2.data(), out1.data());
                out1.insert(out1.end(), out2.begin(), out2.end());
                return out1;
            };
            const std::vector<uint32_t> fromCopy = run(false), inPlace = run(true);
            ASSERT_EQ(inPlace.size(), fromCopy.size());
            // If both runs returned without writing, their fills would agree and the loop below
            // would pass.
            EXPECT_NE(fromCopy.front(), 0xA5A5A5A5u);  // the program wrote its output
            for (size_t k = 0; k < inPlace.size(); k++)
                ASSERT_EQ(inPlace[k], fromCopy[k]) << "word " << k << " of " << inPlace.size();
        }
}

TEST(KfhHostExact, ThePhaseWordIsTheLibraryArctangentsRounding)
{
    // The sign of a zero counts: y = 0 with x = -1 is an angle of pi and gives 32767, while y =
    // -0.0 gives -32767.
    auto expected = [](double y, double x) { return kfhReference::clip16(std::atan2(y, x) / kfhReference::kPi * 32767); };
    // Axes, zeros of either sign, diagonals, the extremes of the range and past it.
    const double edge[] = {0.0, -0.0, 1.0, -1.0, 3.0, 1e-300, -1e-300, 0x1p-500, 1e300, -1e300, 32767.0 * 32767, 5e-324,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double y : edge)
        for (double x : edge)
            ASSERT_EQ(kfhPhaseWord(y, x), expected(y, x)) << y << " / " << x;
    // The library leaves the rounding of a NaN unspecified, so the word is held to what the
    // reference gives here and not to a fixed number.
    ASSERT_EQ(kfhPhaseWord(std::nan(""), 1.0), expected(std::nan(""), 1.0));
    Lcg g{12};
    // The added half keeps the result strictly between 0 and 1.
    auto uniform = [&] { return (g.next() + 0.5) / 4294967296.0; };
    for (int k = 0; k < 1000000; k++) {
        // Angles anywhere, at every magnitude; and angles on the half-integer steps where the
        // rounding turns, a little either side of them.
        double y, x;
        const double r = std::ldexp(0.5 + uniform(), int(g.next() % 120) - 60);
        if (k % 3 == 0) {
            // An angle midway between two output words, such as 100.5 steps of pi / 32767, where
            // the result turns from 100 to 101.
            const double half = (double(int32_t(g.next() % 65535) - 32767) + 0.5) * kfhReference::kPi / 32767;
            // The angle moves off the midpoint by at most 5e-10 radians for odd k and 5e-15 for
            // even k, against a step of about 9.6e-5. An approximation with a larger error than
            // that distance can land on the wrong word.
            const double a = half + (uniform() - 0.5) * 1e-9 * (k % 2 ? 1 : 1e-5);
            y = r * std::sin(a);
            x = r * std::cos(a);
        } else if (k % 3 == 1) {
            // Whole numbers up to about 2^30, the size that products of 16-bit samples reach.
            y = double(g.sample(16)) * g.sample(16) + g.sample(16);
            x = double(g.sample(16)) * g.sample(16) - g.sample(16);
        } else {
            const double a = (uniform() * 2 - 1) * kfhReference::kPi;
            y = r * std::sin(a);
            x = r * std::cos(a);
        }
        ASSERT_EQ(kfhPhaseWord(y, x), expected(y, x)) << std::hexfloat << y << " / " << x;
        // Negating y keeps a midpoint a midpoint, 100.5 steps becoming -100.5. Swapping the
        // arguments mirrors the angle about the diagonal, so other octants are reached from the
        // same draw.
        ASSERT_EQ(kfhPhaseWord(-y, x), expected(-y, x)) << std::hexfloat << -y << " / " << x;
        ASSERT_EQ(kfhPhaseWord(x, y), expected(x, y)) << std::hexfloat << x << " / " << y;
    }
}

// Program 2 over `x` with the reference; the pre hook fills the norm (its refusals do not
// matter to the routine, which is run anyway).
std::vector<uint32_t> corr(HostFn fn, std::vector<uint32_t>& x, const int16_t* ref, uint32_t refLen, uint32_t mode, uint32_t start,
                           uint32_t len)
{
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(x.data()), uint32_t(x.size() * 4), dspm_blk_HOST};
    dspm_call_t cc{};
    kfhCorrParams_t* p = kfhCorrParams(&cc);
    p->ref = ref;
    p->refLen = refLen;
    // The mode is the stride between the samples that neighbouring reference values meet.
    p->mode = mode;
    p->searchStart = start;
    p->searchLen = len;
    // The count is in words of two samples, while searchStart and searchLen count single samples.
    cc.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(x.size()), 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    kfhCorrPre(&cc);
    // The reference writes two halves a lag and four closing ones, len + 2 words in all. The last
    // word keeps its fill unless a program writes too far.
    std::vector<uint32_t> out(len + 3, 0xA5A5A5A5u);
    fn(&cc, x.data(), out.data(), nullptr);
    return out;
}

TEST(KfhHostExact, CorrelationMatchesTheFormerLoopWordForWord)
{
    static kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    std::vector<uint32_t> full = randomWords(4, 1200, 16);
    std::vector<uint32_t> small = randomWords(5, 900, 4);
    // Demodulated samples of a rendered packet, as program 2 receives them.
    std::vector<uint32_t> bt = rendered("emitter bluetooth freq=2441 bw=1000 power=-55 duty=60 period=625 lap=9e8b33", 2440e6, 0, 4000);
    std::vector<uint32_t> demod = fskRx(kfhFskRxHost, bt, 1000, 10);
    // The demodulated samples come first, two to a word, so the first half holds them all. The
    // spare word and the beginning of the filtered samples follow as further input.
    demod.resize(demod.size() / 2);
    // References: the kinds' own, and full-scale ones that reach -32768 and 32767.
    std::vector<int16_t> extreme(128);
    Lcg g{6};
    // The multiples of 5 are tested first, so k = 35 gives -32768 and not 32767.
    for (size_t k = 0; k < extreme.size(); k++)
        extreme[k] = k % 5 == 0 ? int16_t(-32768) : k % 7 == 0 ? int16_t(32767) : g.sample(16);
    // A reference without energy: no lag correlates, and the result says that no peak was found.
    const std::vector<int16_t> flat(40, 0);
    // A single value has no energy once its own mean is out (1 x a x a - a x a = 0), so "one"
    // takes the same path as a constant span.
    struct Ref {
        const char* what;
        const int16_t* ref;
        uint32_t len;
    } refs[] = {{"bt", kinds[0].Refs[0], kinds[0].RefLen},
                {"extreme 128", extreme.data(), 128},
                {"extreme 77", extreme.data() + 3, 77},
                {"one", extreme.data(), 1},
                {"flat", flat.data(), 40},
                {"none", extreme.data(), 0}};
    struct Input {
        const char* what;
        std::vector<uint32_t>* x;
    } inputs[] = {{"full", &full}, {"small", &small}, {"demod", &demod}};
    for (const Input& in : inputs)
        for (const Ref& r : refs)
            for (uint32_t mode : {1u, 2u, 3u})
                // From the start, in the middle, and running past the samples' end.
                for (uint32_t start : {0u, 301u, uint32_t(2 * in.x->size()) - 150u}) {
                    // The last start lies 150 samples before the end, so lags from 150 on have no
                    // samples left. With 128 values at mode 3 the first lag still uses (149 / 3) +
                    // 1 = 50 of them.
                    SCOPED_TRACE(std::string(in.what) + " " + r.what + " mode " + std::to_string(mode) + " start " + std::to_string(start));
                    const std::vector<uint32_t> now = corr(kfhCorrHost, *in.x, r.ref, r.len, mode, start, 350);
                    const std::vector<uint32_t> was = corr(kfhReference::corr, *in.x, r.ref, r.len, mode, start, 350);
                    for (size_t k = 0; k < now.size(); k++)
                        ASSERT_EQ(now[k], was[k]) << "word " << k;
                }
    // A constant span (no energy once its mean is out) and a constant run inside noise.
    std::vector<uint32_t> dc(600, 0x01F401F4u);
    // Words 300 to 329 are samples 600 to 659. At mode 1 the last span ends at 449 + 76 = 525,
    // still on the constant 500; at mode 2 the spans from 448 and 449 end at 600 and 601, inside
    // the run.
    for (size_t k = 300; k < 330; k++)
        dc[k] = 0x7FFF7FFFu;
    for (uint32_t mode : {1u, 2u}) {
        const std::vector<uint32_t> now = corr(kfhCorrHost, dc, extreme.data(), 77, mode, 100, 350);
        const std::vector<uint32_t> was = corr(kfhReference::corr, dc, extreme.data(), 77, mode, 100, 350);
        EXPECT_EQ(now, was) << "mode " << mode;
    }
}

}  // namespace
