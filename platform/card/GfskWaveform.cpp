#include "platform/card/GfskWaveform.h"

#include "platform/card/SceneRandom.h"

#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The transmitter's own access-code generator (the (64,30) expurgated block code over the LAP
// and its Barker extension, covered by the 64-bit pseudo-noise word, p0 its lowest bit).
uint64_t syncWord(uint32_t lap) {
    constexpr uint64_t pn = 0x83848D96BBCC54FCull;
    constexpr uint64_t gen = 0x585713DA9ull;
    int x[30];
    for (int i = 0; i < 24; ++i)
        x[i] = (lap >> i) & 1;
    const int barker[2][6] = {{0, 0, 1, 1, 0, 1}, {1, 1, 0, 0, 1, 0}};
    for (int i = 0; i < 6; ++i)
        x[24 + i] = barker[x[23]][i];
    uint64_t r = 0;
    for (int i = 0; i < 30; ++i)
        if (x[i] ^ ((pn >> (34 + i)) & 1))
            r |= 1ull << (34 + i);
    for (int d = 63; d >= 34; --d)
        if ((r >> d) & 1)
            r ^= gen << (d - 34);
    uint64_t s = 0;  // s0 as the top bit
    for (int i = 0; i < 34; ++i)
        s = s << 1 | (((r >> i) ^ (pn >> i)) & 1);
    for (int i = 0; i < 30; ++i)
        s = s << 1 | uint64_t(x[i]);
    return s;
}

}  // namespace

std::vector<uint8_t> GfskWaveform::accessCode(uint32_t lap) {
    const uint64_t s = syncWord(lap & 0xFFFFFF);
    std::vector<uint8_t> bits;
    const int s0 = int(s >> 63), s63 = int(s & 1);
    for (int k = 0; k < 4; ++k)  // alternating into s0
        bits.push_back(static_cast<uint8_t>((k & 1) ? s0 ^ 1 : s0));
    for (int k = 63; k >= 0; --k)
        bits.push_back(static_cast<uint8_t>((s >> k) & 1));
    for (int k = 0; k < 4; ++k)  // alternating out of s63
        bits.push_back(static_cast<uint8_t>((k & 1) ? s63 : s63 ^ 1));
    return bits;
}

GfskWaveform::GfskWaveform(double sampleRateHz, uint32_t lap, uint64_t seed)
    : seed_(seed), fs_(sampleRateHz), spb_(sampleRateHz / kBitRate), deviationHz_(kDeviationHz), code_(accessCode(lap)) {}

GfskWaveform::GfskWaveform(double sampleRateHz, double bitRate, double deviationHz, uint64_t seed)
    : seed_(seed), fs_(sampleRateHz), spb_(sampleRateHz / bitRate), deviationHz_(deviationHz) {}

void GfskWaveform::startRun(int64_t firstSample) {
    if (firstSample != runStart_ || phaseAt_ == INT64_MIN) {
        runStart_ = firstSample;
        phaseAt_ = INT64_MIN;
    }
    // The packet's payload bits come from its place in the dwell, so every rendering agrees.
    packetSeed_ = seed_ ^ (static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull);
}

int GfskWaveform::bit(uint64_t k) const {
    if (k < code_.size())
        return code_[k];
    // Header and payload: whitened data looks random.
    return randomBit(k);
}

int GfskWaveform::randomBit(uint64_t k) const {
    uint64_t v = packetSeed_ ^ ((k / 64) * 0xD1B54A32D192ED03ull);
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return int((v >> (k % 64)) & 1);
}

double GfskWaveform::frequency(int64_t n) const {
    // The NRZ path smoothed across each bit edge with a raised cosine half a bit either side
    // (a Gaussian filter of BT 0.5 shapes it alike).
    const double u = double(n < 0 ? 0 : n) / spb_;
    const uint64_t k = static_cast<uint64_t>(u);
    const double frac = u - double(k);
    auto level = [&](uint64_t b) { return bit(b) ? 1.0 : -1.0; };
    double f;
    if (frac < 0.5) {
        const double prev = k ? level(k - 1) : level(k);
        const double w = 0.5 + 0.5 * std::sin(kPi * frac);  // 0.5 at the edge, 1 mid-bit
        f = prev + (level(k) - prev) * w;
    } else {
        const double next = level(k + 1);
        const double w = 0.5 + 0.5 * std::sin(kPi * (1.0 - frac));
        f = next + (level(k) - next) * w;
    }
    return f * deviationHz_;
}

void GfskWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const int64_t from = static_cast<int64_t>(index0 + first);
    if (from < runStart_)
        return;
    if (phaseAt_ != from) {
        // Integrate the frequency path from the packet's start.
        phase_ = 0;
        for (int64_t n = runStart_; n < from; ++n)
            phase_ += 2 * kPi * (offsetHz + frequency(n - runStart_)) / fs_;
    }
    for (uint32_t k = first; k < end; ++k) {
        i[k] += amplitude * std::cos(phase_);
        q[k] += amplitude * std::sin(phase_);
        phase_ += 2 * kPi * (offsetHz + frequency(static_cast<int64_t>(index0 + k) - runStart_)) / fs_;
    }
    phase_ = std::fmod(phase_, 2 * kPi);
    phaseAt_ = static_cast<int64_t>(index0 + end);
}

}  // namespace platform
