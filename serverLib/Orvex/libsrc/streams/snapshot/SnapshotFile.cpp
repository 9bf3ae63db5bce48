/*
 * Turns the bytes of a stored snapshot into I/Q samples. parse walks the records, whose headers
 * are big-endian, and joins their payloads; parseCapture then checks the little-endian capture
 * inside, its CRC included, before it reads the header values and unpacks the samples. A failure
 * on either level goes through fail, which empties the samples but leaves the header values as
 * they are, so these count only after parse has returned true.
 */
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotFile.h"

namespace {

constexpr uint16_t kRecordType = 0x221F;
constexpr uint32_t kMagic = 0x12345678;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

} // namespace

uint16_t SnapshotFile::crc(std::span<const uint8_t> bytes)
{
    // Bits go in lowest first. The ASCII digits 123456789 give 0x6F91, and their trailer would be
    // its complement 0x906E.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

bool SnapshotFile::fail(std::string why)
{
    error_ = std::move(why);
    channelA_.clear();
    return false;
}

bool SnapshotFile::parse(std::span<const uint8_t> file)
{
    error_.clear();
    std::vector<uint8_t> capture;
    capture.reserve(file.size());
    for (size_t at = 0; at < file.size();) {
        if (file.size() - at < 10)
            return fail("record cut short at byte " + std::to_string(at));
        const uint8_t* r = file.data() + at;
        const uint16_t length = be16(r);
        const uint8_t header = r[8];
        if (be16(r + 2) != kRecordType)
            return fail("not a snapshot record at byte " + std::to_string(at));
        // A header of at least 10 also keeps length above 0, so the loop moves on with every
        // record.
        if (header < 10 || length < header || length > file.size() - at)
            return fail("bad record length at byte " + std::to_string(at));
        capture.insert(capture.end(), r + header, r + length);
        at += length;
    }
    return parseCapture(capture);
}

bool SnapshotFile::parseCapture(std::span<const uint8_t> c)
{
    if (c.size() < 80 + 2)
        return fail("capture shorter than its header");
    const uint8_t* h = c.data();
    const unsigned headerWords = h[4];
    if (le32(h) != kMagic || h[5] != 2 || (headerWords != 20 && headerWords != 29))
        return fail("not a capture header");
    const auto body = c.first(c.size() - 2);
    // The complement is computed as int; without the cast its upper bits would be set and the two
    // values could not match.
    if (static_cast<uint16_t>(~crc(body)) != le16(c.data() + c.size() - 2))
        return fail("CRC mismatch");

    // The byte is split in two: 0x4C means 12 bits and a phase of 2.
    sampleBits_ = h[8] & 0x1F;
    const unsigned phase = h[8] >> 5;
    if (sampleBits_ != 8 && sampleBits_ != 10 && sampleBits_ != 12 && sampleBits_ != 16)
        return fail("unknown sample width " + std::to_string(sampleBits_));
    captureNumber_ = le32(h + 28);
    dwellNumber_ = le32(h + 52);
    centreKHz_ = le32(h + 56);
    sampleRateHz_ = le32(h + 60);

    // Events, pulses and pulse-sample records come before the samples.
    const uint64_t pulses = le32(h + 12), events = le32(h + 16), pulseSamples = le32(h + 76) & 0x7FFFFFFF;
    const uint64_t at = 4 * (uint64_t{headerWords} + events * h[7] + pulses * h[6] + pulseSamples * h[72]);
    // The stream starts on an 8-sample boundary; the first `phase` samples come before the capture.
    const uint64_t count = le32(h + 20);
    // A sample takes twice sampleBits_, and the sum is rounded up to 32-bit words: 5 samples of 12
    // bits need 120 bits, and (60 + 15) / 16 gives 4 words.
    const uint64_t words = (sampleBits_ * (count + phase) + 15) / 16;
    if (at > body.size() || words * 4 > body.size() - at)
        return fail("samples cut short");

    channelA_.clear();
    channelA_.reserve(count);
    const unsigned w = sampleBits_;
    const uint32_t mask = (1u << w) - 1;
    const float scale = 1.0f / static_cast<float>(1u << (w - 1));
    const auto component = [&](uint32_t raw) {
        // Moves the sign bit to the top and back: with 8 bits, 0x80 becomes -128 and scales to -1,
        // 0x7F becomes 127 and scales to about 0.992.
        const int32_t v = static_cast<int32_t>(raw << (32 - w)) >> (32 - w);
        return static_cast<float>(v) * scale;
    };
    // A little-endian bit stream over the words: I in the low w bits of each sample, Q above.
    uint64_t bits = 0;
    unsigned held = 0;
    const uint8_t* p = c.data() + at;
    for (uint64_t k = 0; k < count + phase; ++k) {
        // One word is enough: a sample takes at most 32 bits, and at most 31 are held before a
        // refill, so bits holds no more than 63.
        if (held < 2 * w) {
            bits |= static_cast<uint64_t>(le32(p)) << held;
            p += 4;
            held += 32;
        }
        const uint32_t i = static_cast<uint32_t>(bits) & mask, q = static_cast<uint32_t>(bits >> w) & mask;
        bits >>= 2 * w;
        held -= 2 * w;
        if (k >= phase)
            channelA_.emplace_back(component(i), component(q));
    }
    return true;
}
