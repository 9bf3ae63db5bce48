#include "platform/card/OqpskWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kShrPhrSymbols = 12;  // 8 preamble symbols, the delimiter's two, the length's two

uint64_t mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    return v ^ (v >> 33);
}

size_t headerBytes(size_t addrLen) { return 2 + 1 + 2 + 2 + addrLen; }

}  // namespace

uint32_t OqpskWaveform::symbolChips(int symbol) {
    // Symbols 1..7 shift symbol 0's sequence right by four chips each; 8..15 are 0..7 with the
    // odd-indexed chips inverted.
    constexpr uint32_t s0 = 0xD9C3522Eu;  // 11011001110000110101001000101110
    const int k = symbol & 7;
    uint32_t c = k ? (s0 >> (4 * k)) | (s0 << (32 - 4 * k)) : s0;
    return (symbol & 8) ? c ^ 0x55555555u : c;
}

uint16_t OqpskWaveform::fcs(const uint8_t* bytes, size_t n) {
    // ITU-T CRC-16 over the bits in the order sent (each byte least significant bit first),
    // register preset to 0: the reflected form of the polynomial.
    uint16_t r = 0;
    for (size_t k = 0; k < n; ++k) {
        r ^= bytes[k];
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : static_cast<uint16_t>(r >> 1);
    }
    return r;
}

std::vector<uint8_t> OqpskWaveform::psdu(const std::vector<uint8_t>& addr, uint8_t seq, const std::vector<uint8_t>& payload) {
    const bool extended = addr.size() == 8;
    // Data frame, PAN identifier compressed, short destination, short or extended source.
    const uint16_t fc = 0x0001 | 0x0040 | (2u << 10) | ((extended ? 3u : 2u) << 14);
    std::vector<uint8_t> f{static_cast<uint8_t>(fc), static_cast<uint8_t>(fc >> 8), seq, 0x2B, 0x1A, 0x00, 0x00};
    for (size_t k = addr.size(); k-- > 0;)  // least significant byte first
        f.push_back(addr[k]);
    f.insert(f.end(), payload.begin(), payload.end());
    const uint16_t c = fcs(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(c));
    f.push_back(static_cast<uint8_t>(c >> 8));
    return f;
}

std::vector<uint32_t> OqpskWaveform::symbolWords(const std::vector<uint8_t>& psdu) {
    std::vector<uint32_t> words(8, symbolChips(0));
    words.reserve(12 + 2 * psdu.size());
    auto byte = [&](uint8_t b) {
        words.push_back(symbolChips(b & 0xF));  // low nibble first
        words.push_back(symbolChips(b >> 4));
    };
    byte(0xA7);
    byte(static_cast<uint8_t>(psdu.size() & 0x7F));
    for (uint8_t b : psdu)
        byte(b);
    return words;
}

std::vector<uint8_t> OqpskWaveform::chips(const std::vector<uint8_t>& psdu) {
    const std::vector<uint32_t> words = symbolWords(psdu);
    std::vector<uint8_t> out(words.size() * 32);
    uint8_t* o = out.data();
    for (uint32_t c : words)
        for (int k = 31; k >= 0; --k)
            *o++ = static_cast<uint8_t>((c >> k) & 1);
    return out;
}

size_t OqpskWaveform::psduBytes(double onTimeS) {
    const double symbols = std::floor(onTimeS / kSymbolS + 1e-9);
    if (symbols <= double(kShrPhrSymbols))
        return 0;
    return std::min<size_t>(127, static_cast<size_t>((symbols - double(kShrPhrSymbols)) / 2));
}

OqpskWaveform::OqpskWaveform(double sampleRateHz, std::vector<uint8_t> addr, double onTimeS, uint64_t seed)
    : fs_(sampleRateHz), addr_(std::move(addr)), seed_(seed) {
    if (addr_.size() != 2 && addr_.size() != 8) {
        const uint64_t v = mix(seed);
        addr_ = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    const size_t fit = psduBytes(onTimeS > 0 ? onTimeS : 1.0);
    const size_t least = headerBytes(addr_.size()) + 2;
    payloadLen_ = fit > least ? fit - least : 0;
}

void OqpskWaveform::startRun(int64_t firstSample) {
    if (firstSample == runStart_ && !words_.empty())
        return;
    runStart_ = firstSample;
    // Sequence number and payload come from the frame's place in the dwell, so every rendering
    // of it agrees.
    const uint64_t v = mix(seed_ ^ static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull);
    std::vector<uint8_t> payload(payloadLen_);
    for (size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<uint8_t>(mix(v + k) >> 24);
    words_ = symbolWords(psdu(addr_, static_cast<uint8_t>(v), payload));
}

void OqpskWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    if (words_.empty())
        return;
    const double spc = fs_ / kChipRate;  // samples per chip
    const int64_t nChips = static_cast<int64_t>(words_.size() * 32);
    // The frame starts at runStart_: nothing before it.
    if (runStart_ > static_cast<int64_t>(index0 + first))
        first = static_cast<uint32_t>(std::min<int64_t>(end, runStart_ - static_cast<int64_t>(index0)));
    if (first >= end)
        return;
    // Both rails' half-sines are the one phasor h = e^{j pi u / 2} (u in chips): chip k's
    // sin(pi (u - k) / 2) is +-Im h on the even chips (I) and +-Re h on the odd ones (Q), the sign
    // alternating every other chip. h and the carrier turn by fixed steps, so no sample needs
    // trigonometry; both start from closed form at the first sample.
    const int64_t n0 = static_cast<int64_t>(index0 + first);
    const double u0 = double(n0 - runStart_) / spc;
    const double a0 = kPi / 2 * std::fmod(u0, 4.0), hStep = kPi / 2 / spc;
    double hr = std::cos(a0), hi = std::sin(a0);
    const double hsr = std::cos(hStep), hsi = std::sin(hStep);
    double cyc = offsetHz / fs_ * double(n0);
    cyc -= std::floor(cyc);
    double cr = amplitude * std::cos(2 * kPi * cyc), ci = amplitude * std::sin(2 * kPi * cyc);
    const double csr = std::cos(2 * kPi * offsetHz / fs_), csi = std::sin(2 * kPi * offsetHz / fs_);
    // The sign of a rail's chip times the sign its half-sine takes from the phasor.
    auto railSign = [&](int64_t k) {
        const bool chip = (words_[size_t(k >> 5)] >> (31 - (k & 31))) & 1;
        return (chip != (((k >> 1) & 1) != 0)) ? 1.0 : -1.0;
    };
    int64_t ki = -2, kq = -1;
    double si = 0, sq = 0;
    uint32_t sinceNorm = 0;
    for (uint32_t k = first; k < end; ++k) {
        const double u = double(static_cast<int64_t>(index0 + k) - runStart_) / spc;  // chips since the frame's start
        if (u >= double(nChips + 1))
            break;
        // Each rail's chip lasts two chip periods: I takes the even chips, Q the odd ones one
        // chip period later.
        const int64_t ei = static_cast<int64_t>(u / 2) * 2;
        if (ei != ki) {
            ki = ei;
            si = ki < nChips ? railSign(ki) : 0.0;
        }
        if (u >= 1) {
            const int64_t eq = static_cast<int64_t>((u - 1) / 2) * 2 + 1;
            if (eq != kq) {
                kq = eq;
                sq = kq < nChips ? -railSign(kq) : 0.0;
            }
        }
        const double re = si * hi, im = sq * hr;
        i[k] += re * cr - im * ci;
        q[k] += re * ci + im * cr;
        const double h = hr * hsr - hi * hsi;
        hi = hr * hsi + hi * hsr;
        hr = h;
        const double c = cr * csr - ci * csi;
        ci = cr * csi + ci * csr;
        cr = c;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            toUnitCircle(hr, hi);
            if (amplitude > 0) {
                const double g = amplitude / std::hypot(cr, ci);
                cr *= g;
                ci *= g;
            }
        }
    }
}

}  // namespace platform
