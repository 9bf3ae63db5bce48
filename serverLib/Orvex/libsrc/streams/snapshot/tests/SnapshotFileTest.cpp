/*
 * Builds synthetic sensor captures in memory, wraps them into snapshot records and checks what
 * SnapshotFile makes of them. The data runs one way: codes makes I/Q pairs, capture packs them
 * behind a header and seals the bytes with a CRC, and records cuts the result into framed chunks
 * for parse. One test expects the header values and samples back unchanged, another damages a
 * single good capture in different ways and expects a matching error text. The checksum is also
 * tested alone, since capture seals its data with the same crc function that it is meant to test.
 */
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

void put(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    // Lowest byte first, so put(c, 17, 4) appends 17, 0, 0, 0.
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Sample codes (I, Q) of `width` bits each, the first `phase` of them before the capture.
std::vector<std::pair<int, int>> codes(unsigned width, size_t n)
{
    const int half = 1 << (width - 1);
    std::vector<std::pair<int, int>> out;
    for (size_t k = 0; k < n; ++k)
        out.emplace_back(static_cast<int>(k * 37 % (2 * half)) - half, half - 1 - static_cast<int>(k * 11 % (2 * half)));
    return out;
}

// A dwell capture as the sensor writes it: header, one event, one pulse, one pulse-sample record,
// channel A's samples and the CRC trailer.
std::vector<uint8_t> capture(unsigned width, unsigned phase, const std::vector<std::pair<int, int>>& samples)
{
    std::vector<uint8_t> c;
    put(c, 0x12345678, 4);
    for (uint8_t b : {20, 2, 11, 6})
        c.push_back(b);
    // Width takes the low five bits and phase the three above: width 10 with phase 3 gives 10 + 96
    // = 106.
    c.push_back(static_cast<uint8_t>(width | phase << 5));
    for (uint8_t b : {0, 0, 0})
        c.push_back(b);
    put(c, 1, 4);                       // pulses
    put(c, 1, 4);                       // events
    // The lead-in samples are packed below but not counted here; fewer samples than phase would
    // wrap the count.
    put(c, samples.size() - phase, 4);  // channel A
    put(c, 0, 4);                       // channel B
    put(c, 7, 4);                       // capture number
    put(c, 123456789, 8);
    put(c, 0, 4);
    put(c, 40000, 4);
    put(c, 0, 4);
    put(c, 17, 4);                      // dwell
    put(c, 2'452'000, 4);               // centre
    put(c, 20'000'000, 4);              // rate
    put(c, 0, 8);
    put(c, 4, 4);
    put(c, 1 | 0x80000000u, 4);         // one pulse-sample record, dwell without receiver events
    // With the 80-byte header these 84 bytes put the first sample word at offset 164.
    c.insert(c.end(), 24 + 44 + 16, 0x5A);
    unsigned __int128 bits = 0;
    unsigned held = 0;
    const uint32_t mask = (1u << width) - 1;
    for (auto [i, q] : samples) {
        bits |= static_cast<unsigned __int128>((static_cast<uint32_t>(i) & mask) |
                                               static_cast<uint64_t>(static_cast<uint32_t>(q) & mask) << width)
                << held;
        held += 2 * width;
        // At 12 bits a pair takes 24 bits, so four pairs fill three words and pairs straddle word
        // borders.
        while (held >= 32) {
            put(c, static_cast<uint32_t>(bits), 4);
            bits >>= 32;
            held -= 32;
        }
    }
    if (held)
        put(c, static_cast<uint32_t>(bits), 4);
    // Must come last, as it covers every byte before it.
    put(c, static_cast<uint16_t>(~SnapshotFile::crc(c)), 2);
    return c;
}

// The capture cut into snapshot records of at most `chunk` bytes of data each.
std::vector<uint8_t> records(const std::vector<uint8_t>& c, size_t chunk)
{
    std::vector<uint8_t> f;
    for (size_t at = 0; at < c.size(); at += chunk) {
        const size_t n = std::min(chunk, c.size() - at);
        // The length counts the 10 header bytes too and is stored high byte first in 16 bits, so
        // chunk can be at most 65525.
        const size_t length = n + 10;
        for (uint8_t b : {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), uint8_t{0x22}, uint8_t{0x1F},
                          uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{3}, uint8_t{10},
                          static_cast<uint8_t>(at + n < c.size() ? 0x80 : 0)})
            f.push_back(b);
        f.insert(f.end(), c.begin() + static_cast<long>(at), c.begin() + static_cast<long>(at + n));
    }
    return f;
}

TEST(SnapshotFileTest, CrcIsTheReflectedCcittSum)
{
    const std::string check = "123456789";
    EXPECT_EQ(static_cast<uint16_t>(~SnapshotFile::crc({reinterpret_cast<const uint8_t*>(check.data()), check.size()})),
              0x906E);
}

TEST(SnapshotFileTest, SamplesOfEveryWidthAndPhaseReadBack)
{
    struct Case {
        unsigned width, phase;
        size_t samples, chunk;
    };
    const Case cases[] = {
        {8, 0, 64, 32752}, {10, 3, 61, 32752}, {12, 5, 100, 32752}, {16, 0, 9, 32752}, {12, 0, 1000, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.width << " bits, phase " << k.phase << ", " << k.chunk << " a record");
        const auto sent = codes(k.width, k.samples + k.phase);
        SnapshotFile file;
        ASSERT_TRUE(file.parse(records(capture(k.width, k.phase, sent), k.chunk))) << file.error();
        EXPECT_EQ(file.centreKHz(), 2'452'000u);
        EXPECT_EQ(file.sampleRateHz(), 20'000'000u);
        EXPECT_EQ(file.dwellNumber(), 17u);
        EXPECT_EQ(file.captureNumber(), 7u);
        EXPECT_EQ(file.sampleBits(), k.width);
        ASSERT_EQ(file.channelA().size(), k.samples);
        const float full = static_cast<float>(1 << (k.width - 1));
        // Exact comparison holds because codes of at most 16 bits divided by a power of two fit a
        // float without rounding.
        for (size_t n = 0; n < k.samples; ++n) {
            ASSERT_EQ(file.channelA()[n].real(), sent[n + k.phase].first / full) << n;
            ASSERT_EQ(file.channelA()[n].imag(), sent[n + k.phase].second / full) << n;
        }
    }
}

TEST(SnapshotFileTest, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> good = capture(12, 0, codes(12, 40));
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> file;
        const char* error;
    };
    const Case cases[] = {
        {"empty capture", [] { return records({}, 100); }, "shorter than its header"},
        {"last record cut", [&] { auto f = records(good, 100); f.pop_back(); return f; }, "bad record length"},
        {"trailing bytes", [&] { auto f = records(good, 100); f.push_back(0); return f; }, "cut short"},
        {"another record type", [&] { auto f = records(good, 100); f[3] = 0x20; return f; }, "not a snapshot record"},
        {"header length 9", [&] { auto f = records(good, 100); f[8] = 9; return f; }, "bad record length"},
        {"one bit flipped", [&] { auto c = good; c[100] ^= 4; return records(c, 100); }, "CRC"},
        {"bad magic", [&] { auto c = good; c[0] = 0; c.resize(c.size() - 2);
                            // The old trailer is cut off and a new one computed, so the refusal
                            // comes from the changed field and not from the checksum.
                            put(c, static_cast<uint16_t>(~SnapshotFile::crc(c)), 2); return records(c, 100); },
         "not a capture header"},
        {"more samples than stored", [&] { auto c = good; c[20] = 41; c.resize(c.size() - 2);
                                          // Byte 20 is the low byte of channel A's count. The 40
                                          // samples of 24 bits fill 30 words exactly, leaving no
                                          // padding that could pass for a 41st.
                                          put(c, static_cast<uint16_t>(~SnapshotFile::crc(c)), 2);
                                          return records(c, 100); },
         "samples cut short"},
        {"9-bit samples", [&] { auto c = good; c[8] = 9; c.resize(c.size() - 2);
                                put(c, static_cast<uint16_t>(~SnapshotFile::crc(c)), 2); return records(c, 100); },
         "sample width"},
    };
    for (const Case& k : cases) {
        SnapshotFile file;
        // A good parse first fills the object, so the empty channel below shows that a failed
        // parse drops the earlier samples.
        ASSERT_TRUE(file.parse(records(good, 100))) << file.error();
        EXPECT_FALSE(file.parse(k.file())) << k.what;
        EXPECT_NE(file.error().find(k.error), std::string::npos) << k.what << ": " << file.error();
        EXPECT_TRUE(file.channelA().empty()) << k.what;
    }
}

} // namespace
