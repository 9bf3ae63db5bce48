// The 802.11 FH station's and the game controller's packets: frame check, PLCP layout, bias
// suppression and sizes, 2 Mbit/s symbols; the controller's frequency path through its sync field.

#include "platform/card/ControllerWaveform.h"
#include "platform/card/FhWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace platform;

namespace {

TEST(FhWaveformTest, FramesFollowThePlcpLayout) {
    // The CRC-32 catalogue check value (zlib.crc32(b"123456789")).
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(FhWaveform::fcs32(check, sizeof check), 0xCBF43926u);
    const std::vector<uint8_t> ta{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::vector<uint8_t> f = FhWaveform::mpdu(ta, 5, std::vector<uint8_t>(40, 0xFF));
    ASSERT_EQ(f.size(), 24u + 40u + 4u);
    EXPECT_EQ(f[0], 0x08);  // data
    EXPECT_EQ(f[1], 0x00);  // no DS bits
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 10, f.begin() + 16), ta);
    const std::vector<uint8_t> b = FhWaveform::bits(f);
    // 80 alternating bits, the delimiter, 32 header bits, then 33 bits a 32-bit block.
    const size_t dataBits = 8 * f.size(), blocks = (dataBits + 31) / 32;
    ASSERT_EQ(b.size(), 128 + dataBits + blocks);
    for (int k = 0; k < 80; ++k)
        EXPECT_EQ(b[size_t(k)], k & 1);
    uint32_t sfd = 0, plw = 0;
    for (int k = 80; k < 96; ++k)
        sfd = sfd << 1 | b[size_t(k)];
    for (int k = 0; k < 12; ++k)
        plw |= uint32_t(b[96 + size_t(k)]) << k;
    EXPECT_EQ(sfd, 0x0CBDu);
    EXPECT_EQ(plw, f.size());
    // Bias suppression: no block goes with more ones than zeros.
    for (size_t at = 128; at < b.size(); at += 33) {
        int ones = 0;
        const size_t end = std::min(b.size(), at + 33);
        for (size_t k = at + 1; k < end; ++k)
            ones += b[k];
        EXPECT_LE(2 * ones, int(end - at - 1)) << at;
    }
    EXPECT_EQ(FhWaveform::mpduBytes(100e-6), 0u);
    EXPECT_GT(FhWaveform::mpduBytes(1e-3), 100u);
}

TEST(FhWaveformTest, ATwoMegabitFrameGoesAsFourLevelSymbolsAfterA1MegabitHeader) {
    const std::vector<uint8_t> f = FhWaveform::mpdu({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 9, std::vector<uint8_t>(61, 0xA5));
    const std::vector<double> v = FhWaveform::levels2M(f);
    const size_t symbols = 4 * f.size(), blocks = (symbols + 31) / 32;
    ASSERT_EQ(v.size(), 128 + symbols + blocks);
    // Preamble and header as at 1 Mbit/s but for the signalling field, 0010 (and so its CRC).
    const std::vector<uint8_t> one = FhWaveform::bits(f);
    for (size_t k = 0; k < 112; ++k)
        EXPECT_EQ(v[k], (k == 96 + 14 ? 1 : one[k]) ? 1.0 : -1.0) << k;
    // The body read back as the receiver does: a positive bias symbol negates its block; the sign
    // is the first bit, the inner deviation a second bit of 1.
    std::vector<uint8_t> got;
    for (size_t b = 0, at = 128; b < blocks; ++b) {
        const bool invert = v[at++] > 0;
        for (size_t k = 0; k < 32 && got.size() < 2 * symbols; ++k, ++at) {
            const double x = invert ? -v[at] : v[at];
            EXPECT_TRUE(std::abs(x) == FhWaveform::kOuter || std::abs(x) == FhWaveform::kInner) << at;
            got.push_back(x > 0);
            got.push_back(std::abs(x) == FhWaveform::kInner);
        }
    }
    // De-whitened (x^7 + x^4 + 1 from all ones), least significant bit of each byte first.
    unsigned state = 0x7F;
    for (size_t k = 0; k < got.size(); ++k) {
        const unsigned w = ((state >> 3) ^ (state >> 6)) & 1;
        state = ((state << 1) | w) & 0x7F;
        EXPECT_EQ(got[k] ^ w, (f[k / 8] >> (k % 8)) & 1) << k;
    }
}

TEST(FhWaveformTest, ARenderedTwoMegabitFrameHoldsEachSymbolsFrequency) {
    FhWaveform w(20e6, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 600e-6, 3, 2);
    w.startRun(0);
    const uint32_t n = 20 * 400;
    std::vector<double> i(n), q(n);
    // In two pieces, as a dwell's snapshot is rendered.
    w.add(i.data(), q.data(), 0, n / 3, 0, 0.0, 1.0);
    w.add(i.data(), q.data(), n / 3, n, 0, 0.0, 1.0);
    auto freqAt = [&](size_t symbol) {  // Hz, at the symbol's centre
        const size_t at = 20 * symbol + 9;
        const double a = std::arg(std::complex<double>(i[at + 1], q[at + 1]) * std::conj(std::complex<double>(i[at], q[at])));
        return a * 20e6 / (2 * M_PI);
    };
    // Header bits at the full deviation, then the frame's symbols at the outer or inner one.
    const double dev = FhWaveform::kDeviationHz;
    for (size_t s = 96; s < 128; ++s)
        EXPECT_NEAR(std::abs(freqAt(s)), dev, 0.03 * dev) << s;
    int inner = 0, outer = 0;
    for (size_t s = 128; s < 390; ++s) {
        const double f = std::abs(freqAt(s));
        inner += std::abs(f - FhWaveform::kInner * dev) < 0.03 * dev;
        outer += std::abs(f - FhWaveform::kOuter * dev) < 0.03 * dev;
    }
    EXPECT_EQ(inner + outer, 390 - 128);
    EXPECT_GT(inner, 60);
    EXPECT_GT(outer, 60);
}

TEST(FhWaveformTest, TheControllersSyncFieldFollowsItsPattern) {
    const ControllerWaveform w(20e6, 1);
    for (int k = 0; k < ControllerWaveform::kSyncSteps; ++k)
        EXPECT_DOUBLE_EQ(w.path(ControllerWaveform::kPreambleS + (k + 0.5) * 0.5e-6), ControllerWaveform::kSync[k] / 29490.0);
    EXPECT_EQ(w.path(0.5e-6), -1.0);
    EXPECT_EQ(w.path(1.5e-6), 1.0);
}

}  // namespace
