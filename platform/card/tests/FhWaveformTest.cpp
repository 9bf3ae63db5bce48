// The 802.11 FH station's and the game controller's packets: frame check, PLCP layout, bias
// suppression and sizes; the controller's frequency path through its sync field.

#include "platform/card/ControllerWaveform.h"
#include "platform/card/FhWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(FhWaveformTest, TheControllersSyncFieldFollowsItsPattern) {
    const ControllerWaveform w(20e6, 1);
    for (int k = 0; k < ControllerWaveform::kSyncSteps; ++k)
        EXPECT_DOUBLE_EQ(w.path(ControllerWaveform::kPreambleS + (k + 0.5) * 0.5e-6), ControllerWaveform::kSync[k] / 29490.0);
    EXPECT_EQ(w.path(0.5e-6), -1.0);
    EXPECT_EQ(w.path(1.5e-6), 1.0);
}

}  // namespace
