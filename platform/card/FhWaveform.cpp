#include "platform/card/FhWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr size_t kHeaderBytes = 24;  // frame control, duration, three addresses, sequence control
constexpr size_t kPlcpBits = 80 + 16 + 32;

uint64_t mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return v;
}

// PPDU bits for a frame of n bytes: preamble and header, the frame, a bias bit per 32.
size_t ppduBits(size_t n) { return kPlcpBits + 8 * n + (8 * n + 31) / 32; }

}  // namespace

uint32_t FhWaveform::fcs32(const uint8_t* bytes, size_t n) {
    uint32_t r = 0xFFFFFFFFu;
    for (size_t k = 0; k < n; ++k) {
        r ^= bytes[k];
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    return ~r;
}

std::vector<uint8_t> FhWaveform::mpdu(const std::vector<uint8_t>& ta, uint16_t seq, const std::vector<uint8_t>& payload) {
    static const uint8_t ap[6] = {0x02, 0x4B, 0x00, 0x00, 0x0F, 0x01};
    std::vector<uint8_t> f{0x08, 0x00, 0x2C, 0x01};  // data frame, no DS bits; duration
    f.insert(f.end(), ap, ap + 6);                    // receiver
    f.insert(f.end(), ta.begin(), ta.end());          // transmitter
    f.insert(f.end(), ap, ap + 6);                    // BSSID
    f.push_back(static_cast<uint8_t>(seq << 4));
    f.push_back(static_cast<uint8_t>(seq >> 4));
    f.insert(f.end(), payload.begin(), payload.end());
    const uint32_t c = fcs32(f.data(), f.size());
    for (int k = 0; k < 4; ++k)
        f.push_back(static_cast<uint8_t>(c >> (8 * k)));
    return f;
}

std::vector<uint8_t> FhWaveform::bits(const std::vector<uint8_t>& mpdu) {
    std::vector<uint8_t> out;
    for (int k = 0; k < 80; ++k)
        out.push_back(static_cast<uint8_t>(k & 1));
    for (int k = 15; k >= 0; --k)
        out.push_back(static_cast<uint8_t>((0x0CBD >> k) & 1));
    // Header: length in octets (12 bits, least significant first), signalling 0000 (1 Mbit/s),
    // then the ones' complement of its CRC-16 (preset to ones), highest term first.
    std::vector<uint8_t> hdr;
    for (int k = 0; k < 12; ++k)
        hdr.push_back(static_cast<uint8_t>((mpdu.size() >> k) & 1));
    for (int k = 0; k < 4; ++k)
        hdr.push_back(0);
    uint16_t r = 0xFFFF;
    for (uint8_t b : hdr) {
        const int fb = b ^ (r >> 15);
        r = static_cast<uint16_t>(r << 1);
        if (fb)
            r ^= 0x1021;
    }
    r = static_cast<uint16_t>(~r);
    for (int k = 15; k >= 0; --k)
        hdr.push_back(static_cast<uint8_t>((r >> k) & 1));
    out.insert(out.end(), hdr.begin(), hdr.end());
    // The frame's bits, each byte least significant first, whitened from the seed 0x7F.
    std::vector<uint8_t> data;
    for (uint8_t byte : mpdu)
        for (int k = 0; k < 8; ++k)
            data.push_back(static_cast<uint8_t>((byte >> k) & 1));
    unsigned state = 0x7F;
    for (uint8_t& b : data) {
        const unsigned w = ((state >> 3) ^ (state >> 6)) & 1;
        b = static_cast<uint8_t>(b ^ w);
        state = ((state << 1) | w) & 0x7F;
    }
    // Blocks of 32: a block with more ones than zeros goes inverted after a 1.
    for (size_t at = 0; at < data.size(); at += 32) {
        const size_t end = std::min(data.size(), at + 32);
        const size_t ones = static_cast<size_t>(std::count(data.begin() + long(at), data.begin() + long(end), 1));
        const bool invert = 2 * ones > end - at;
        out.push_back(invert ? 1 : 0);
        for (size_t k = at; k < end; ++k)
            out.push_back(static_cast<uint8_t>(data[k] ^ (invert ? 1 : 0)));
    }
    return out;
}

size_t FhWaveform::mpduBytes(double onTimeS) {
    const double bitsAvailable = std::floor(onTimeS * kBitRate + 1e-9);
    size_t n = 0;
    while (n < 4095 && double(ppduBits(n + 1)) <= bitsAvailable)
        ++n;
    return n;
}

FhWaveform::FhWaveform(double sampleRateHz, std::vector<uint8_t> addr, double onTimeS, uint64_t seed)
    : GfskWaveform(sampleRateHz, kBitRate, kDeviationHz, seed), addr_(std::move(addr)) {
    if (addr_.size() != 6) {
        const uint64_t v = mix(seed);
        addr_ = {0x02, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24),
                 static_cast<uint8_t>(v >> 32), static_cast<uint8_t>(v >> 40)};
    }
    const size_t fit = mpduBytes(onTimeS > 0 ? onTimeS : 2e-3);
    payloadLen_ = fit > kHeaderBytes + 4 ? fit - kHeaderBytes - 4 : 0;
}

void FhWaveform::startRun(int64_t firstSample) {
    const bool same = firstSample == runStart_ && !bits_.empty();
    GfskWaveform::startRun(firstSample);
    if (same)
        return;
    const uint64_t v = mix(packetSeed_ + 7);
    std::vector<uint8_t> payload(payloadLen_);
    for (size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<uint8_t>(mix(v + k) >> 20);
    bits_ = bits(mpdu(addr_, static_cast<uint16_t>(v & 0xFFF), payload));
}

int FhWaveform::bit(uint64_t k) const { return k < bits_.size() ? bits_[k] : randomBit(k); }

}  // namespace platform
