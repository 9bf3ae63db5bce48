// The standard codings of FSK packet analysis against values from independent implementations
// (Python's binascii and zlib, the Bluetooth core specification's GIAC sync word), the bit
// slicer, and IEEE 802.15.4 frames end to end through their chips.

#include "sensor/pwa/kfh/src/kfh_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Bytes as a bit stream, each byte most significant bit first.
std::vector<uint32_t> msbFirst(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> w((bytes.size() + 3) / 4, 0);
    for (size_t i = 0; i < bytes.size(); i++)
        w[i / 4] |= uint32_t(bytes[i]) << (24 - 8 * (i % 4));
    return w;
}

TEST(KfhCodec, CrcsMatchTheStandardCheckValues)
{
    const std::vector<uint8_t> data = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::vector<uint32_t> w = msbFirst(data);
    // binascii.crc_hqx(b"123456789", 0) and (…, 0xFFFF).
    EXPECT_EQ(kfhCrc(72, 16, w.data(), 0, KFH_CRC_CCITT), 0x31C3u);
    EXPECT_EQ(kfhCrc(72, 16, w.data(), 0xFFFF, KFH_CRC_CCITT), 0x29B1u);
    // The non-reflected register of zlib.crc32's polynomial, preset to ones, no final inversion.
    EXPECT_EQ(kfhCrc(72, 32, w.data(), 0xFFFFFFFFu, KFH_CRC_32), 0x0376E6E7u);
    // The DECT R-CRC's catalogue check value (its final inversion is the last bit).
    EXPECT_EQ(kfhCrc(72, 16, w.data(), 0, KFH_CRC_DECT) ^ 1u, 0x007Eu);
    // Zero bits leave a zero register unchanged.
    EXPECT_EQ(kfhCrc(0, 16, w.data(), 0, KFH_CRC_DECT), 0u);
}

TEST(KfhCodec, WhiteningIsItsOwnInverseAndMaximalLength)
{
    uint32_t a[8] = {0x12345678, 0x9ABCDEF0, 0, 0xFFFFFFFF, 1, 2, 3, 4};
    uint32_t b[8];
    std::memcpy(b, a, sizeof a);
    kfhWhiten(256, 0xFF, b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    kfhWhiten(256, 0xFF, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    // The whitening sequence of x^7 + x^4 + 1 repeats every 127 bits and no sooner.
    uint32_t z[16] = {};
    kfhWhiten(512, 0xFF, z);
    for (int i = 0; i < 512 - 127; i++)
        ASSERT_EQ(kfhBit(z, i), kfhBit(z, i + 127)) << i;
    int period = 0;
    for (int p = 1; p <= 127 && !period; p++) {
        bool same = true;
        for (int i = 0; i < 200 && same; i++)
            same = kfhBit(z, i) == kfhBit(z, i + p);
        if (same)
            period = p;
    }
    EXPECT_EQ(period, 127);
}

TEST(KfhCodec, BluetoothAccessCodeOfTheGeneralInquiryLap)
{
    EXPECT_EQ(btSyncWord(0x9E8B33), 0x475C58CC73345E72ull);
    uint32_t code[3];
    btAccessCode(code, 0x9E8B33);
    EXPECT_EQ(code[0], 0x5475C58Cu);  // preamble 0101 before s0 = 0
    EXPECT_EQ(code[1], 0xC73345E7u);
    EXPECT_EQ(code[2], 0x2A000000u);  // s60..s63, then trailer 1010 after s63 = 0
    EXPECT_EQ(btLapOf(code), 0x9E8B33u);

    // Three bits flipped on the air are three errors against the regenerated code.
    uint32_t rx[20] = {code[0] ^ 0x00100000u, code[1] ^ 0x80000001u, code[2]};
    uint32_t regen[3];
    EXPECT_EQ(btLapCheck(rx, regen, true), 3);
    EXPECT_EQ(regen[0], code[0]);
}

TEST(KfhCodec, BluetoothSyncWordsKeepTheirCodeDistance)
{
    // The expurgated (64,30) code's words lie at least 14 bits apart, so access codes of
    // different devices are never confused by a few bit errors.
    const uint32_t laps[] = {0x000000, 0x000001, 0x9E8B33, 0x9E8B00, 0x123456, 0x800000, 0xFFFFFF, 0x5A5A5A, 0xA5A5A5};
    for (uint32_t a : laps) {
        uint32_t c[3];
        btAccessCode(c, a);
        EXPECT_EQ(btLapOf(c), a);
        for (uint32_t b : laps)
            if (a < b)
                EXPECT_GE(__builtin_popcountll(btSyncWord(a) ^ btSyncWord(b)), 14) << std::hex << a << " " << b;
    }
}

TEST(KfhCodec, BitSlicerTakesEverySymbolAndPacksFromTheTop)
{
    const int16_t s[] = {5, 0, -5, 0, 5, 0, 5, 0, -1, 0};
    uint32_t out[1] = {0xFFFFFFFF};
    kfhSliceReq_t r{s, 10, 2, 1, 40, 0, 1, out};
    EXPECT_EQ(kfhBitSlice(r), 5);  // count / samples per bit bounds the bits
    EXPECT_EQ(out[0], 0xB0000000u);  // 1 0 1 1 0, the rest zero
    r.mode = 2;
    EXPECT_EQ(kfhBitSlice(r), -1);
    r.mode = 1;
    r.bits = 3;
    EXPECT_EQ(kfhBitSlice(r), 3);
    EXPECT_EQ(out[0], 0xA0000000u);
}

// A frame as soft chips: synchronisation header, length, MAC bytes with their check sequence.
std::vector<int16_t> chipsOf(const std::vector<uint8_t>& psdu, uint8_t sfd = 0xA7)
{
    std::vector<uint8_t> bytes = {0, 0, 0, 0, sfd, static_cast<uint8_t>(psdu.size())};
    bytes.insert(bytes.end(), psdu.begin(), psdu.end());
    std::vector<int16_t> chips;
    for (size_t i = 4; i < bytes.size(); i++)
        for (int half = 0; half < 2; half++) {
            const uint32_t c = zigbeeChips(half ? bytes[i] >> 4 : bytes[i] & 0xF);
            for (int k = 0; k < 32; k++)
                chips.push_back(((c >> (31 - k)) & 1) ? 900 : -900);
        }
    return chips;
}

TEST(KfhCodec, ZigbeeFramesDecodeTheirSourceAndCheckTheirFcs)
{
    // A data frame from short address 0xBEEF; its check sequence from the reflected CRC-16
    // (binascii.crc_hqx over bit-reversed bytes, reversed back): 0x8F09, sent low byte first.
    const std::vector<uint8_t> psdu = {0x41, 0x88, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xEF, 0xBE, 'h', 'i', 0x09, 0x8F};
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        uint8_t sfd;
        int status;
    } cases[] = {
        {"good", psdu, 0xA7, 0},
        {"bad delimiter", psdu, 0xA6, 1},
        {"bad check", [&] { auto f = psdu; f[9] ^= 0x01; return f; }(), 0xA7, 1},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> chips = chipsOf(c.frame, c.sfd);
        // A few chips wrong in every symbol still decode.
        for (size_t k = 5; k < chips.size(); k += 32)
            chips[k] = static_cast<int16_t>(-chips[k]);
        uint8_t sym[300];
        const int n = zigbeeSymbols(chips.data(), static_cast<int32_t>(chips.size()), sym, 300);
        const zigbeeFrame_t f = zigbeeFrame(sym, n);
        EXPECT_EQ(f.status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(f.addrLen, 16);
            EXPECT_EQ(f.addr[0], 0xBEEFu);
        }
    }
    // A truncated chip stream cannot carry the announced length.
    std::vector<int16_t> chips = chipsOf(psdu);
    chips.resize(chips.size() - 64);
    uint8_t sym[300];
    const int n = zigbeeSymbols(chips.data(), static_cast<int32_t>(chips.size()), sym, 300);
    EXPECT_EQ(zigbeeFrame(sym, n).status, 1);
}

TEST(KfhCodec, ZigbeeChipSequencesAreTheStandardOnes)
{
    EXPECT_EQ(zigbeeChips(0), 0xD9C3522Eu);
    EXPECT_EQ(zigbeeChips(1), 0xED9C3522u);
    EXPECT_EQ(zigbeeChips(8), 0x8C96077Bu);
    EXPECT_EQ(zigbeeChips(15), 0xC96077B8u);
}

TEST(KfhCodec, CorrelationPeakRefinement)
{
    // Away from the edges the peak is refined from the five lags around it and never falls
    // below the best lag's value; at an edge it is the best lag's value.
    const int16_t pairs[] = {1000, 16384, 4000, 16384, 9000, 16384, 8000, 16384, 3000, 16384, 500, 16384};
    const int16_t atPeak = kfhCorrPeak(pairs, 6, 2);
    EXPECT_GE(atPeak, 24100);  // sqrt(9000 / 16384) = 0.741 in Q15, less the root's rounding
    EXPECT_LE(atPeak, 32767);
    const int16_t sym[] = {1000, 16384, 4000, 16384, 9000, 16384, 4000, 16384, 1000, 16384};
    EXPECT_GE(kfhCorrPeak(sym, 5, 2), 24100);
    const int16_t edge = kfhCorrPeak(pairs, 6, 1);
    EXPECT_NEAR(edge, 16195, 170);  // sqrt(4000 / 16384) = 0.494 in Q15
    // Lags without energy count as nothing.
    const int16_t quiet[] = {0, 0, 0, 0, 9000, 16384, 0, 0, 0, 0};
    EXPECT_GE(kfhCorrPeak(quiet, 5, 2), 24100);
}

TEST(KfhCodec, FixedPointOperators)
{
    EXPECT_EQ(kfhDiv15(16384, 16384), 0x7FFF);
    EXPECT_EQ(kfhDiv15(-16384, 16384), -0x8000);
    EXPECT_EQ(kfhDiv15(8192, 16384), 16384);
    EXPECT_EQ(kfhNorm16(0), 0);
    EXPECT_EQ(kfhNorm16(-1), 15);
    EXPECT_EQ(kfhNorm16(1), 14);
    EXPECT_EQ(kfhNorm16(0x4000), 0);
    EXPECT_EQ(kfhNorm16(-0x4000), 1);  // complemented: 0x3FFF
    EXPECT_EQ(kfhNorm16(-0x4001), 0);
}

}  // namespace
