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

constexpr double kPi = 3.14159265358979323846;

// PPDU symbols for a frame of n bytes: preamble and header, the frame's bits (two a symbol at
// 2 Mbit/s), a bias-suppression symbol per 32.
size_t ppduSymbols(size_t n, int rateMbps) {
    const size_t frame = rateMbps == 2 ? 4 * n : 8 * n;
    return kPlcpBits + frame + (frame + 31) / 32;
}

// Preamble (80 alternating bits, start-of-frame delimiter) and header: length in octets (12 bits,
// least significant first), signalling (0000, or 0010 for 2 Mbit/s), then the ones' complement of
// its CRC-16 (preset to ones), highest term first.
std::vector<uint8_t> plcp(size_t bytes, bool twoMbit) {
    std::vector<uint8_t> out;
    for (int k = 0; k < 80; ++k)
        out.push_back(static_cast<uint8_t>(k & 1));
    for (int k = 15; k >= 0; --k)
        out.push_back(static_cast<uint8_t>((0x0CBD >> k) & 1));
    std::vector<uint8_t> hdr;
    for (int k = 0; k < 12; ++k)
        hdr.push_back(static_cast<uint8_t>((bytes >> k) & 1));
    for (int k = 0; k < 4; ++k)
        hdr.push_back(twoMbit && k == 2 ? 1 : 0);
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
    return out;
}

// The frame's bits, each byte least significant first, whitened from the seed 0x7F.
std::vector<uint8_t> whitened(const std::vector<uint8_t>& mpdu) {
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
    return data;
}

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
    std::vector<uint8_t> out = plcp(mpdu.size(), false);
    const std::vector<uint8_t> data = whitened(mpdu);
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

std::vector<double> FhWaveform::levels2M(const std::vector<uint8_t>& mpdu) {
    std::vector<double> out;
    for (uint8_t b : plcp(mpdu.size(), true))
        out.push_back(b ? 1.0 : -1.0);
    const std::vector<uint8_t> data = whitened(mpdu);
    // Two bits a symbol: the first its sign, the second the inner (1) or outer (0) deviation.
    std::vector<double> symbols;
    for (size_t k = 0; k + 1 < data.size(); k += 2)
        symbols.push_back((data[k] ? 1.0 : -1.0) * (data[k + 1] ? kInner : kOuter));
    // Blocks of 32 symbols: a block whose frequencies sum above zero goes negated (each
    // symbol's first bit inverted) after a positive bias-suppression symbol.
    for (size_t at = 0; at < symbols.size(); at += 32) {
        const size_t end = std::min(symbols.size(), at + 32);
        double sum = 0;
        for (size_t k = at; k < end; ++k)
            sum += symbols[k];
        const bool invert = sum > 0;
        out.push_back(invert ? kOuter : -kOuter);
        for (size_t k = at; k < end; ++k)
            out.push_back(invert ? -symbols[k] : symbols[k]);
    }
    return out;
}

size_t FhWaveform::mpduBytes(double onTimeS, int rateMbps) {
    const double symbolsAvailable = std::floor(onTimeS * kBitRate + 1e-9);
    size_t n = 0;
    while (n < 4095 && double(ppduSymbols(n + 1, rateMbps)) <= symbolsAvailable)
        ++n;
    return n;
}

FhWaveform::FhWaveform(double sampleRateHz, std::vector<uint8_t> addr, double onTimeS, uint64_t seed, int rateMbps)
    : GfskWaveform(sampleRateHz, kBitRate, kDeviationHz, seed),
      addr_(std::move(addr)),
      rate_(rateMbps == 2 ? 2 : 1),
      sampleRate_(sampleRateHz),
      samplesPerSymbol_(sampleRateHz / kBitRate) {
    if (addr_.size() != 6) {
        const uint64_t v = mix(seed);
        addr_ = {0x02, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24),
                 static_cast<uint8_t>(v >> 32), static_cast<uint8_t>(v >> 40)};
    }
    const size_t fit = mpduBytes(onTimeS > 0 ? onTimeS : 2e-3, rate_);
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
    const std::vector<uint8_t> frame = mpdu(addr_, static_cast<uint16_t>(v & 0xFFF), payload);
    if (rate_ == 2) {
        levels_ = levels2M(frame);
        bits_.assign(1, 0);  // the run's packet is made
        pathAt_ = INT64_MIN;
    } else {
        bits_ = bits(frame);
    }
}

double FhWaveform::path2M(int64_t n) const {
    // As GFSK: each symbol's level, smoothed across an edge by a half sine from the midpoint of
    // the two levels.
    auto level = [&](uint64_t k) { return k < levels_.size() ? levels_[k] : (randomBit(k) ? 1.0 : -1.0); };
    const double u = double(n < 0 ? 0 : n) / samplesPerSymbol_;
    const uint64_t k = static_cast<uint64_t>(u);
    const double frac = u - double(k), cur = level(k);
    if (frac < 0.5) {
        const double prev = k ? level(k - 1) : cur;
        return (prev + cur) / 2 + (cur - prev) / 2 * std::sin(kPi * frac);
    }
    const double next = level(k + 1);
    return (cur + next) / 2 + (cur - next) / 2 * std::sin(kPi * (1 - frac));
}

void FhWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    if (rate_ != 2) {
        GfskWaveform::add(i, q, first, end, index0, offsetHz, amplitude);
        return;
    }
    const int64_t from = static_cast<int64_t>(index0 + first);
    if (from < runStart_)
        return;
    int64_t n = from - runStart_;
    if (pathAt_ != from) {
        path_ = 0;
        for (int64_t m = 0; m < n; ++m)
            path_ += path2M(m);
    }
    const double dev = 2 * kPi * kDeviationHz / sampleRate_;
    double cycles = double(n) * (offsetHz / sampleRate_);
    cycles -= std::floor(cycles);
    for (uint32_t k = first; k < end; ++k, ++n) {
        const double a = 2 * kPi * cycles + std::fmod(dev * path_, 2 * kPi);
        i[k] += amplitude * std::cos(a);
        q[k] += amplitude * std::sin(a);
        path_ += path2M(n);
        cycles += offsetHz / sampleRate_;
        cycles -= std::floor(cycles);
    }
    pathAt_ = static_cast<int64_t>(index0 + end);
}

int FhWaveform::bit(uint64_t k) const { return k < bits_.size() && rate_ == 1 ? bits_[k] : randomBit(k); }

}  // namespace platform
