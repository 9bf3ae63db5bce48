// The DSP programs against plain double-precision models of what their outputs should be, built
// here from the signals' physics and the standard's tables rather than from the programs' code:
// FSK receive (mix, decimate, FM-demodulate) on tones of known offset, the correlation against a
// direct normalised cross-correlation, the DECT resampler on a sine, and the 802.15.4 delimiter
// search and chip reception on a modelled chip stream of known offset and phase.

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_dect.h"
#include "sensor/pwa/kfh/src/kfh_zigbee.h"
#include "sensor/src/dspm/dspm_main.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

uint32_t word(double i, double q)
{
    auto s = [](double v) { return static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))); };
    return s(i) | uint32_t(s(q)) << 16;
}

cplx unword(uint32_t w) { return cplx(static_cast<int16_t>(w & 0xFFFF), static_cast<int16_t>(w >> 16)); }

// A repeatable Gaussian stream.
struct Gauss {
    uint64_t s;
    double uniform()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
    }
    double operator()() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform()); }
};

double wrap(double a) { return std::remainder(a, 2 * kPi); }

// ---- program 1 ----

struct FskRx {
    std::vector<uint32_t> out1, out2;
    int32_t f = 0;
};

// A complex tone `toneKhz` from the dwell centre through program 1 for a pulse at `pulseKhz`
// (20 Msample/s, decimation 10).
FskRx fskRxOnTone(double toneKhz, int32_t pulseKhz, double amplitude)
{
    const uint32_t n = 4000;
    std::vector<uint32_t> in(n);
    for (uint32_t i = 0; i < n; i++) {
        const double a = 2 * kPi * toneKhz * 1e3 * i / 20e6;
        in[i] = word(amplitude * std::cos(a), amplitude * std::sin(a));
    }
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), n * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = pulseKhz;
    p->rate = 20000;
    p->dec = 10;
    p->g2 = 128;
    p->g4 = 1920;
    rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(n), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhFskRxPre(&rx), 0);
    FskRx r;
    r.out1.resize(size_t(rx.slot[1].count));
    r.out2.resize(size_t(rx.slot[2].count));
    r.f = p->f;
    kfhFskRxHost(&rx, in.data(), r.out2.data(), r.out1.data());
    return r;
}

TEST(KfhModel, FskReceiveMixesDecimatesAndDemodulatesTonesAsTheModelSays)
{
    // A tone stays a tone through a linear filter: after mixing to the pulse's centre its phase
    // turns 2 pi df D / fs per decimated sample, and the discriminator reads exactly that, pi as
    // full scale; inside the channel it keeps its amplitude, a few MHz off it is gone.
    const double amp = 6000;
    struct Case {
        double toneKhz;
        int32_t pulseKhz;
    } cases[] = {{-3000, -3000}, {-2900, -3000}, {-3300, -3000}, {4450, 4200}, {4100, 4200}, {500, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toneKhz);
        const FskRx r = fskRxOnTone(c.toneKhz, c.pulseKhz, amp);
        // The mixer's word has 16 bits: it mixes in steps of 20 MHz / 32768 (610 Hz).
        const double mixKhz = std::round(c.pulseKhz * 32768.0 / 20000) * 20000 / 32768;
        const double df = (c.toneKhz - mixKhz) * 1e3;
        const double model = df * 10 / 20e6 * 2 * 32767;  // phase step per decimated sample, Q15 of pi
        const auto* d = reinterpret_cast<const int16_t*>(r.out1.data());
        // Away from the window's edges, where the filter holds whole input.
        for (int32_t m = 12; m < r.f - 12; m++)
            ASSERT_NEAR(d[m], model, 2 + 0.002 * std::abs(model)) << m;
        EXPECT_NEAR(d[r.f + 1], model, 2 + 0.002 * std::abs(model));  // the DC estimate
        const double mag = std::abs(unword(r.out2[size_t(r.f / 2)]));
        EXPECT_NEAR(20 * std::log10(mag / amp), 0, 0.5);  // the channel is 1.8 MHz wide
    }
    // A neighbour 3 MHz off the pulse's centre leaves less than 1/300 of itself.
    const FskRx far = fskRxOnTone(1000, -2000, amp);
    for (int32_t m = 12; m < far.f - 12; m++)
        ASSERT_LT(std::abs(unword(far.out2[size_t(m)])), amp / 300) << m;
}

// ---- program 2 ----

TEST(KfhModel, CorrelationMatchesADirectNormalisedCrossCorrelation)
{
    const int16_t ref[16] = {9000, -9000, 9000, 9000, -9000, -9000, 9000, -9000, 9000, 9000, 9000, -9000, -9000, 9000, -9000, -9000};
    // The reference, inverted and on a constant offset, every second sample from `at0`; the
    // second search runs past the samples' end, where a span holds what is left of it.
    struct Case {
        int searchStart, at0;
    } cases[] = {{200, 301}, {380, 451}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.searchStart);
        Gauss g{7};
        std::vector<int16_t> x(600);
        for (auto& v : x)
            v = static_cast<int16_t>(std::lround(2500 * g()));
        for (int k = 0; k < 16; k++)
            x[size_t(cs.at0 + 2 * k)] = static_cast<int16_t>(-ref[k] / 2 + 700 + std::lround(300 * g()));
        std::vector<uint32_t> in(x.size() / 2);
        std::memcpy(in.data(), x.data(), x.size() * 2);
        dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
        dspm_call_t cc{};
        kfhCorrParams_t* p = kfhCorrParams(&cc);
        p->ref = ref;
        p->refLen = 16;
        p->mode = 2;
        p->searchStart = uint32_t(cs.searchStart);
        p->searchLen = 200;
        cc.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
        cc.slot[2].flags = dspm_slot_OUT;
        ASSERT_EQ(kfhCorrPre(&cc), 0);
        std::vector<uint32_t> out(size_t(cc.slot[2].count) + 1);
        kfhCorrHost(&cc, in.data(), out.data(), nullptr);
        const auto* o = reinterpret_cast<const int16_t*>(out.data());

        double refE = 0;
        for (int16_t r : ref)
            refE += double(r) * r;
        int bestLag = -1;
        double bestAbs = 0, bestRho = 0;
        for (int l = 0; l < 200; l++) {
            const int at = cs.searchStart + l;
            int used = 0;
            double mean = 0;
            for (int k = 0; k < 16 && at + 2 * k < int(x.size()); k++, used++)
                mean += x[size_t(at + 2 * k)];
            mean /= used;
            double c = 0, e = 0;
            for (int k = 0; k < used; k++) {
                const double v = x[size_t(at + 2 * k)] - mean;
                c += ref[k] * v;
                e += v * v;
            }
            const double rho = e > 0 ? c / std::sqrt(e * refE) : 0;
            const double v = rho * p->norm / 32768.0;
            ASSERT_NEAR(o[2 * l], v * v * 16384, 1.0) << l;
            ASSERT_EQ(o[2 * l + 1], 16384) << l;
            if (std::abs(rho) > bestAbs) {
                bestAbs = std::abs(rho);
                bestRho = rho;
                bestLag = l;
            }
        }
        EXPECT_EQ(bestLag, cs.at0 - cs.searchStart);
        EXPECT_GT(bestAbs, 0.97);
        EXPECT_EQ(o[400], 1);
        EXPECT_EQ(o[401], bestLag);
        EXPECT_EQ(o[402], bestRho < 0 ? -1 : 1);
    }
}

// ---- program 3 ----

TEST(KfhModel, DectResamplerFollowsASineAtTheOutputRate)
{
    // 2000 -> 1152 ksample/s by interpolation between neighbours: the error of a 60 kHz sine is
    // at most (pi f / fs)^2 / 2 of its amplitude.
    const double amp = 12000, f = 60e3;
    std::vector<uint32_t> in(400);
    auto* x = reinterpret_cast<int16_t*>(in.data());
    for (int i = 0; i < 800; i++)
        x[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * kPi * f * i / 2e6 + 0.3)));
    dspm_blk_t blk{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
    dspm_call_t rc{};
    kfhResampParams(&rc)->rateIn = 2000;
    kfhResampParams(&rc)->rateOut = 1152;
    rc.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
    rc.slot[2].flags = dspm_slot_OUT;
    ASSERT_EQ(kfhResampPre(&rc), 0);
    ASSERT_EQ(rc.slot[2].count, 230);  // 800 samples of 1/2000 ms make 460 of 1/1152 ms
    std::vector<uint32_t> out(size_t(rc.slot[2].count));
    kfhResampHost(&rc, in.data(), out.data(), nullptr);
    const auto* y = reinterpret_cast<const int16_t*>(out.data());
    const double tol = amp * std::pow(kPi * f / 2e6, 2) / 2 + 2;
    for (int k = 0; k < 2 * rc.slot[2].count - 1; k++)
        ASSERT_NEAR(y[k], amp * std::sin(2 * kPi * f * k / 1.152e6 + 0.3), tol) << k;
}

// ---- programs 11 and 12 ----

// The 802.15.4 2.4 GHz chip sequences, chip 0 first: symbol 0 from the standard's table, symbols
// 1-7 each four chips later, 8-15 those with every odd chip inverted.
std::vector<int> standardChips(int symbol)
{
    static const char* s0 = "11011001110000110101001000101110";
    std::vector<int> c(32);
    for (int k = 0; k < 32; k++) {
        const int from = ((k - 4 * (symbol & 7)) % 32 + 32) % 32;
        int bit = s0[from] - '0';
        if (symbol >= 8 && (k & 1))
            bit ^= 1;
        c[size_t(k)] = bit;
    }
    return c;
}

// A data frame from a short source address: the symbols from the delimiter on.
std::vector<int> frameSymbols(uint16_t src, int payload)
{
    std::vector<uint8_t> mpdu = {0x41, 0x88, 0x2A, 0xCD, 0xAB, 0xFF, 0xFF, uint8_t(src & 0xFF), uint8_t(src >> 8)};
    for (int i = 0; i < payload; i++)
        mpdu.push_back(static_cast<uint8_t>(i * 29 + 5));
    uint16_t crc = 0;  // frame check: CRC-16, polynomial 0x1021 reflected, initial 0
    for (uint8_t b : mpdu) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    mpdu.push_back(static_cast<uint8_t>(crc & 0xFF));
    mpdu.push_back(static_cast<uint8_t>(crc >> 8));
    std::vector<uint8_t> bytes = {0xA7, static_cast<uint8_t>(mpdu.size())};
    bytes.insert(bytes.end(), mpdu.begin(), mpdu.end());
    std::vector<int> sym;
    for (uint8_t b : bytes) {
        sym.push_back(b & 0xF);
        sym.push_back(b >> 4);
    }
    return sym;
}

TEST(KfhModel, ZigbeeProgramsFindTheDelimiterOffsetPhaseAndChipsOfAModelledFrame)
{
    // One complex sample per chip at the chip's centre: an even chip on I, an odd one on Q, the
    // carrier turning w per chip from phase ph0 at the first sample, on Gaussian noise (16 dB).
    struct Case {
        double w, ph0;
        uint16_t src;
    } cases[] = {{0.0, 0.0, 0x4F21}, {0.52, 2.0, 0x1234}, {-0.8, -2.9, 0xBEEF}, {0.3, 1.1, 0x0001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const std::vector<int> frame = frameSymbols(c.src, 12);
        std::vector<int> sym(8, 0);  // preamble
        sym.insert(sym.end(), frame.begin(), frame.end());
        const int lead = 100, sfd = lead + 8 * 32;
        const int n = lead + 32 * static_cast<int>(sym.size()) + 60;
        const double a = 1000;
        Gauss g{uint64_t(c.src) * 31 + 5};
        std::vector<uint32_t> bb(static_cast<size_t>(n));
        for (int k = 0; k < n; k++) {
            cplx v(150 * g(), 150 * g());
            const int chip = k - lead;
            if (chip >= 0 && chip < 32 * static_cast<int>(sym.size())) {
                const double s = standardChips(sym[size_t(chip / 32)])[size_t(chip % 32)] ? 1 : -1;
                v += a * std::polar(1.0, c.ph0 + c.w * k) * ((k - lead) % 2 ? cplx(0, s) : cplx(s, 0));
            }
            bb[size_t(k)] = word(v.real(), v.imag());
        }
        std::vector<uint32_t> demod(size_t(n) / 2 + 1);
        dspm_blk_t bbBlk{reinterpret_cast<uint8_t*>(bb.data()), uint32_t(n * 4), dspm_blk_HOST};
        dspm_blk_t dBlk{reinterpret_cast<uint8_t*>(demod.data()), uint32_t(demod.size() * 4), dspm_blk_HOST};

        dspm_call_t cc{};
        kfhZbCorrParams(&cc)->searchStart = 250;
        kfhZbCorrParams(&cc)->searchLen = 200;
        cc.slot[0] = dspm_slot_t{&bbBlk, nullptr, 0, n, 16, dspm_slot_IN, 0, 0};
        cc.slot[1] = dspm_slot_t{&dBlk, nullptr, 0, int32_t(demod.size()), 16, dspm_slot_IN, 0, 0};
        cc.slot[2].flags = dspm_slot_OUT;
        ASSERT_EQ(kfhZbCorrPre(&cc), 0);
        std::vector<uint32_t> res(ZB_RES_WORDS);
        kfhZbCorrHost(&cc, bb.data(), res.data(), nullptr);
        const auto* r = reinterpret_cast<const int32_t*>(res.data());
        ASSERT_EQ(r[ZB_RES_FOUND] & 1, 1);
        EXPECT_EQ(r[ZB_RES_PEAK], sfd - 1);
        EXPECT_EQ(r[ZB_RES_W3], 0);
        EXPECT_GT(r[ZB_RES_CORR], 26214);
        // Offset within 1/500 rad a chip (0.6 kHz), phase at the delimiter within 0.1 rad.
        EXPECT_NEAR(r[ZB_RES_W1] / 32768.0 * kPi, c.w, 0.002);
        EXPECT_NEAR(wrap(r[ZB_RES_W2] / 32768.0 * kPi - (c.ph0 + c.w * sfd)), 0, 0.1);
        EXPECT_NEAR(r[ZB_RES_AMP], a, 0.1 * a);

        dspm_call_t zc{};
        kfhZbRxParams_t* zp = kfhZbRxParams(&zc);
        zp->w1 = r[ZB_RES_W1];
        zp->w2 = r[ZB_RES_W2];
        zp->w3 = r[ZB_RES_W3];
        zp->amp = r[ZB_RES_AMP];
        zc.slot[0] = dspm_slot_t{&bbBlk, nullptr, sfd, n - sfd, 16, dspm_slot_IN, 0, 0};
        zc.slot[1] = cc.slot[1];
        zc.slot[2].flags = dspm_slot_OUT;
        ASSERT_EQ(kfhZbRxPre(&zc), 0);
        std::vector<uint32_t> chips(size_t(zc.slot[2].count));
        kfhZbRxHost(&zc, bb.data() + sfd, chips.data(), nullptr);
        // Every chip's sign as the model sent it, then the symbols and the frame.
        const auto* soft = reinterpret_cast<const int16_t*>(chips.data());
        for (size_t k = 0; k < 32 * frame.size(); k++)
            ASSERT_EQ(soft[k] > 0, standardChips(frame[k / 32])[k % 32] == 1) << k;
        uint8_t got[300];
        const int ns = zigbeeSymbols(soft, 2 * zc.slot[2].count, got, 300);
        ASSERT_GE(ns, static_cast<int>(frame.size()));
        for (size_t k = 0; k < frame.size(); k++)
            ASSERT_EQ(got[k], frame[k]) << k;
        const zigbeeFrame_t f = zigbeeFrame(got, ns);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.addrLen, 16);
        EXPECT_EQ(f.addr[0], c.src);
    }
}

}  // namespace
