// The 802.11b packet: sampled at its chip centres it is its chips (raised-cosine pulses cross
// zero at every other chip's centre) on the transmitter's turning carrier, and the preamble's chips despread, DBPSK-demodulated and
// descrambled give the sync ones, the start delimiter and a header whose CRC checks.

#include "platform/card/DsssWaveform.h"

#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace platform;

namespace {

using cplx = std::complex<double>;

TEST(DsssWaveformTest, TheSamplesAtChipCentresAreThePacketsChips)
{
    const Scene scene = SceneParser::parse("emitter wifi name=b freq=2437 power=-40 mod=dsss duty=50 period=1000\n", "b.scene");
    ASSERT_EQ(scene.emitters.front().modulation, SceneEmitter::Modulation::Dsss);
    // Four samples a chip; the packet starts at sample 40.
    DsssWaveform w(44e6, 500e-6, 9);
    w.startRun(40);
    const uint32_t n = 4 * 3000;
    std::vector<double> i(n), q(n);
    w.add(i.data(), q.data(), 0, n, 0, 0.0, 1.0);
    for (uint32_t k = 0; k < 40 - 12; ++k)
        EXPECT_EQ(std::hypot(i[k], q[k]), 0.0) << "more than the pulse's reach before the packet";
    // The payload's chips are drawn from the run's start: the same run renders the same packet.
    DsssWaveform again(44e6, 500e-6, 9);
    again.startRun(40);
    std::vector<double> i2(n), q2(n);
    again.add(i2.data(), q2.data(), 0, n, 0, 0.0, 1.0);
    EXPECT_EQ(i, i2);
    // s_k / c_k is the transmitter's carrier offset turning at a steady rate.
    // The preamble's chips are every packet's; each sample over its chip turns by the same step.
    const std::vector<cplx> chips = DsssWaveform::chips({});
    const size_t preamble = DsssWaveform::kPreambleBits * 11;
    auto at = [&](size_t c) { return cplx(i[40 + 4 * c], q[40 + 4 * c]); };
    const cplx first = at(0) / chips[0], step = (at(1) / chips[1]) / first;
    EXPECT_NEAR(std::abs(step), 1.0, 1e-9);
    for (size_t c = 1; c + 1 < preamble; ++c)
        EXPECT_NEAR(std::abs((at(c + 1) / chips[c + 1]) / (at(c) / chips[c]) - step), 0.0, 1e-6) << c;
    // CCK chips have unit magnitude too.
    for (size_t c = preamble; c < 2900; ++c)
        EXPECT_NEAR(std::abs(at(c)), std::abs(first), 1e-6) << c;
    double power = 0;
    for (uint32_t k = 40; k < 40 + 4 * 2900; ++k)
        power += i[k] * i[k] + q[k] * q[k];
    EXPECT_NEAR(power / (4 * 2900), 1.0, 0.1) << "unit mean power at amplitude 1";
}

TEST(DsssWaveformTest, ThePreambleCarriesSyncDelimiterAndAHeaderWhoseCrcChecks)
{
    const std::vector<uint8_t> payload(100, 0x5A);
    const std::vector<cplx> chips = DsssWaveform::chips(payload);
    const size_t plcp = DsssWaveform::kPreambleBits + DsssWaveform::kHeaderBits;
    ASSERT_EQ(chips.size(), plcp * 11 + payload.size() * 8);
    // Despread each bit with the Barker word, then DBPSK: a one where the sign turns.
    std::vector<uint8_t> scrambled;
    cplx last = 1;
    for (size_t b = 0; b < plcp; ++b) {
        cplx y = 0;
        for (int c = 0; c < 11; ++c)
            y += chips[b * 11 + size_t(c)] * double(DsssWaveform::kBarker[c]);
        EXPECT_NEAR(std::abs(y), 11.0, 1e-9);
        scrambled.push_back(std::real(y * std::conj(last)) < 0 ? 1 : 0);
        last = y;
    }
    // The descrambler needs no seed: each bit is the received one plus those 4 and 7 before it.
    const std::vector<uint8_t> want = DsssWaveform::plcpBits(payload.size());
    for (size_t b = 7; b < plcp; ++b)
        EXPECT_EQ(scrambled[b] ^ scrambled[b - 4] ^ scrambled[b - 7], want[b]) << b;
    for (size_t b = 0; b < 128; ++b)
        EXPECT_EQ(want[b], 1) << b;
    uint16_t sfd = 0;
    for (int k = 0; k < 16; ++k)
        sfd |= uint16_t(want[128 + size_t(k)] << k);
    EXPECT_EQ(sfd, DsssWaveform::kStartDelimiter);
    // Header: CRC-16 over signal, service and length with the CRC itself leaves the fixed remainder.
    uint16_t r = 0xFFFF;
    for (size_t b = 144; b < 192; ++b) {
        const bool top = ((r >> 15) & 1) != (want[b] != 0);
        r = uint16_t(r << 1);
        if (top)
            r ^= 0x1021;
    }
    EXPECT_EQ(r, 0x1D0F);
    // CCK chips have unit magnitude.
    for (size_t c = plcp * 11; c < chips.size(); ++c)
        EXPECT_NEAR(std::abs(chips[c]), 1.0, 1e-12) << c;
}

}  // namespace
