#include "platform/card/DsssWaveform.h"

#include "platform/card/SharedTable.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRollOff = 0.5;
constexpr int kSpan = 3;          // a chip's pulse reaches this many chips either side
constexpr int kTableSteps = 64;   // pulse table points per chip

uint64_t mix(uint64_t v) {
    v ^= v >> 31;
    v *= 0x7FB5D329728EA185ull;
    v ^= v >> 27;
    v *= 0x81DADEF4BC2DD44Dull;
    return v ^ (v >> 33);
}

// The raised-cosine pulse over -kSpan..kSpan chips, scaled so random chips have unit mean power.
std::vector<double> pulseTable() {
    std::vector<double> h(size_t(2 * kSpan * kTableSteps + 2));
    double e = 0;
    for (size_t k = 0; k < h.size(); ++k) {
        const double t = double(k) / kTableSteps - kSpan;
        const double s = std::abs(t) < 1e-12 ? 1.0 : std::sin(kPi * t) / (kPi * t);
        const double d = 1 - 4 * kRollOff * kRollOff * t * t;
        h[k] = std::abs(d) < 1e-9 ? kPi / 4 * s : s * std::cos(kPi * kRollOff * t) / d;
    }
    // Random chips' mean power: the pulse's energy per chip.
    for (size_t k = 0; k < size_t(2 * kSpan * kTableSteps); ++k)
        e += h[k] * h[k];
    const double g = 1 / std::sqrt(e / kTableSteps);
    for (double& v : h)
        v *= g;
    return h;
}

// The CRC-16 of the header (x^16 + x^12 + x^5 + 1, preset to ones, sent inverted).
uint16_t crc16(const std::vector<uint8_t>& bits) {
    uint16_t r = 0xFFFF;
    for (uint8_t b : bits) {
        const bool top = ((r >> 15) & 1) != (b != 0);
        r = static_cast<uint16_t>(r << 1);
        if (top)
            r ^= 0x1021;
    }
    return static_cast<uint16_t>(~r);
}

}  // namespace

std::vector<uint8_t> DsssWaveform::plcpBits(size_t payloadBytes) {
    std::vector<uint8_t> bits(128, 1);
    auto put = [&](uint32_t v, int n) {  // least significant bit first
        for (int k = 0; k < n; ++k)
            bits.push_back(static_cast<uint8_t>((v >> k) & 1));
    };
    put(kStartDelimiter, 16);
    const size_t from = bits.size();
    put(0x6E, 8);                                                     // 11 Mbit/s
    put(0x04, 8);                                                     // locked clocks
    put(static_cast<uint32_t>((payloadBytes * 8 + 10) / 11), 16);     // length, us
    const std::vector<uint8_t> header(bits.begin() + long(from), bits.end());
    const uint16_t crc = crc16(header);
    for (int k = 15; k >= 0; --k)  // the CRC's top bit first
        bits.push_back(static_cast<uint8_t>((crc >> k) & 1));
    return bits;
}

std::vector<std::complex<double>> DsssWaveform::chips(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bits = plcpBits(payload.size());
    const size_t plcp = bits.size();
    for (uint8_t b : payload)
        for (int k = 0; k < 8; ++k)
            bits.push_back(static_cast<uint8_t>((b >> k) & 1));
    uint8_t reg = 0x1B;  // the long preamble's scrambler seed
    for (uint8_t& b : bits) {
        const uint8_t out = static_cast<uint8_t>(b ^ ((reg >> 3) & 1) ^ ((reg >> 6) & 1));
        reg = static_cast<uint8_t>(((reg << 1) | out) & 0x7F);
        b = out;
    }
    std::vector<std::complex<double>> c;
    c.reserve(plcp * 11 + (bits.size() - plcp));
    std::complex<double> phase = 1;
    for (size_t k = 0; k < plcp; ++k) {
        if (bits[k])
            phase = -phase;  // DBPSK: a one turns by 180 degrees
        for (int b : kBarker)
            c.push_back(phase * double(b));
    }
    // CCK: the first bit pair turns the symbol's phase (DQPSK, odd symbols a further 180
    // degrees), the other three pairs choose the code word.
    auto qpsk = [](int d0, int d1) { return (d0 ? kPi : 0) + (d1 ? kPi / 2 : 0); };
    double phi1 = std::arg(phase);
    for (size_t k = plcp, sym = 0; k + 8 <= bits.size(); k += 8, ++sym) {
        const int d0 = bits[k], d1 = bits[k + 1];
        phi1 += (d0 ? (d1 ? kPi : 3 * kPi / 2) : (d1 ? kPi / 2 : 0)) + ((sym & 1) ? kPi : 0);
        const double p2 = qpsk(bits[k + 2], bits[k + 3]), p3 = qpsk(bits[k + 4], bits[k + 5]), p4 = qpsk(bits[k + 6], bits[k + 7]);
        const double a[8] = {phi1 + p2 + p3 + p4, phi1 + p3 + p4, phi1 + p2 + p4, phi1 + p4, phi1 + p2 + p3, phi1 + p3, phi1 + p2, phi1};
        for (int j = 0; j < 8; ++j)
            c.push_back(std::polar(j == 3 || j == 6 ? -1.0 : 1.0, a[j]));
    }
    return c;
}

DsssWaveform::DsssWaveform(double sampleRateHz, double onTimeS, uint64_t seed) : fs_(sampleRateHz), seed_(seed) {
    const double payloadUs = std::max(0.0, (onTimeS > 0 ? onTimeS : 1e-3) * 1e6 - kPreambleBits - kHeaderBits);
    payloadBytes_ = std::min<size_t>(static_cast<size_t>(payloadUs * 11 / 8), 4095);
    // A transmitter's carrier sits a little off its channel (within 25 ppm).
    cfoHz_ = double(int64_t(mix(seed) % 101) - 50) * 1e3;
}

void DsssWaveform::startRun(int64_t firstSample) {
    if (firstSample == runStart_ && !chips_.empty())
        return;
    runStart_ = firstSample;
    // The payload comes from the packet's place in the dwell, so every rendering of it agrees.
    const uint64_t v = mix(seed_ ^ static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull);
    std::vector<uint8_t> payload(payloadBytes_);
    for (size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<uint8_t>(mix(v + k) >> 24);
    chips_ = chips(payload);
}

void DsssWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    if (chips_.empty() || first >= end)
        return;
    const auto table = sharedTable<int, std::vector<double>>(0, [] { return pulseTable(); });
    const double* h = table->data();
    const double spc = fs_ / kChipRate;
    const int64_t nChips = static_cast<int64_t>(chips_.size());
    const int64_t n0 = static_cast<int64_t>(index0 + first);
    const double step = (offsetHz + cfoHz_) / fs_;
    double cyc = step * double(n0);
    cyc -= std::floor(cyc);
    double cr = amplitude * std::cos(2 * kPi * cyc), ci = amplitude * std::sin(2 * kPi * cyc);
    const double sr = std::cos(2 * kPi * step), si = std::sin(2 * kPi * step);
    uint32_t sinceNorm = 0;
    for (uint32_t k = first; k < end; ++k) {
        const double u = double(static_cast<int64_t>(index0 + k) - runStart_) / spc;  // chips since the packet's start
        if (u >= -kSpan && u < double(nChips + kSpan)) {
            const int64_t c0 = static_cast<int64_t>(std::floor(u));
            double re = 0, im = 0;
            for (int64_t c = std::max<int64_t>(c0 - kSpan + 1, 0); c <= std::min<int64_t>(c0 + kSpan, nChips - 1); ++c) {
                const double at = (u - double(c) + kSpan) * kTableSteps;
                const size_t j = static_cast<size_t>(at);
                const double w = h[j] + (h[j + 1] - h[j]) * (at - double(j));
                re += w * chips_[size_t(c)].real();
                im += w * chips_[size_t(c)].imag();
            }
            i[k] += re * cr - im * ci;
            q[k] += re * ci + im * cr;
        }
        const double c = cr * sr - ci * si;
        ci = cr * si + ci * sr;
        cr = c;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            if (amplitude > 0) {
                const double g = amplitude / std::hypot(cr, ci);
                cr *= g;
                ci *= g;
            }
        }
    }
}

}  // namespace platform
