#include "platform/card/GfskWaveform.h"

#include "platform/card/SceneRandom.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(pi x) for x in [0, 0.5] from a table, linearly between its points: within 2e-8.
double halfSwing(double x) {
    static constexpr int kPoints = 4096;  // intervals over [0, 0.5]
    static const std::vector<double> table = [] {
        std::vector<double> t(kPoints + 2);
        for (int k = 0; k < kPoints + 2; ++k)
            t[size_t(k)] = std::sin(kPi * 0.5 * k / kPoints);
        return t;
    }();
    const double at = std::clamp(x, 0.0, 0.5) * (2 * kPoints);
    const int k = static_cast<int>(at);
    const double w = at - k;
    return table[size_t(k)] + w * (table[size_t(k) + 1] - table[size_t(k)]);
}

// The turn of a small angle (|a| <= 0.25 rad) by its series, else by the library.
void smallTurn(double a, double& c, double& s) {
    if (std::fabs(a) > 0.25) {
        c = std::cos(a);
        s = std::sin(a);
        return;
    }
    const double a2 = a * a;
    c = 1 - a2 / 2 * (1 - a2 / 12 * (1 - a2 / 30 * (1 - a2 / 56)));
    s = a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42 * (1 - a2 / 72))));
}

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
    : GfskWaveform(sampleRateHz, kBitRate, kDeviationHz, seed) {
    code_ = accessCode(lap);
}

GfskWaveform::GfskWaveform(double sampleRateHz, double bitRate, double deviationHz, uint64_t seed)
    : seed_(seed), fs_(sampleRateHz), spb_(sampleRateHz / bitRate), deviationHz_(deviationHz) {
    const double whole = std::round(spb_);
    if (whole >= 1 && whole <= 4096 && whole == spb_) {
        wholeSpb_ = static_cast<uint32_t>(whole);
        const double dev = 2 * kPi * deviationHz_ / fs_;
        for (uint32_t j = 0; j < wholeSpb_; ++j) {
            const double frac = double(j) / spb_;
            const double s = std::sin(kPi * (2 * j < wholeSpb_ ? frac : 1.0 - frac));
            swing_.push_back(s);
            swingCos_.push_back(std::cos(dev * s));
            swingSin_.push_back(std::sin(dev * s));
            swingSum_[2 * j < wholeSpb_ ? 0 : 1] += s;
        }
    }
}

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

GfskWaveform::Shape GfskWaveform::shape(int64_t n, Levels& levels) const {
    // The NRZ path smoothed across each bit edge with a raised cosine half a bit either side
    // (a Gaussian filter of BT 0.5 shapes it alike): between unlike bits it swings as
    // sin(pi * frac) through zero at the edge.
    const double u = double(n < 0 ? 0 : n) / spb_;
    const uint64_t k = static_cast<uint64_t>(u);
    const double frac = u - double(k);
    auto level = [&](uint64_t b) { return bit(b) ? 1.0 : -1.0; };
    if (k != levels.k) {
        if (levels.k != UINT64_MAX && k == levels.k + 1) {
            levels.prev = levels.cur;
            levels.cur = levels.next;
        } else {
            levels.cur = level(k);
            levels.prev = k ? level(k - 1) : levels.cur;
        }
        levels.next = level(k + 1);
        levels.k = k;
    }
    const bool firstHalf = frac < 0.5;
    if ((firstHalf ? levels.prev : levels.next) == levels.cur)
        return {levels.cur, -1};
    if (wholeSpb_) {
        const int64_t j = (n < 0 ? 0 : n) - static_cast<int64_t>(k) * wholeSpb_;
        const int edge = static_cast<int>(std::clamp<int64_t>(j, 0, wholeSpb_ - 1));
        return {levels.cur * swing_[static_cast<size_t>(edge)], edge};
    }
    return {levels.cur * halfSwing(firstHalf ? frac : 1.0 - frac), 0};
}

void GfskWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const int64_t from = static_cast<int64_t>(index0 + first);
    if (from < runStart_)
        return;
    // Each sample turns the phasor by the carrier offset and the deviation the path asks for.
    const double dev = 2 * kPi * deviationHz_ / fs_;
    const double carrier = 2 * kPi * offsetHz / fs_;
    const double cr = std::cos(carrier), ci = std::sin(carrier);
    const double devCos = std::cos(dev), devSin = std::sin(dev);
    Levels levels;
    if (phaseAt_ != from) {
        // Integrate the frequency path from the packet's start: the carrier's share in closed
        // form (in cycles, so long packets keep their precision), the deviation's summed.
        const int64_t samples = from - runStart_;
        double cycles = double(samples) * (offsetHz / fs_);
        cycles -= std::floor(cycles);
        const double path = pathSum(samples);
        const double phase = 2 * kPi * cycles + std::fmod(dev * path, 2 * kPi);
        zr_ = std::cos(phase);
        zi_ = std::sin(phase);
    }
    if (wholeSpb_) {
        addWhole(i, q, first, end, from - runStart_, amplitude, cr, ci);
        return;
    }
    uint32_t sinceNorm = 0;
    for (uint32_t k = first; k < end; ++k) {
        i[k] += amplitude * zr_;
        q[k] += amplitude * zi_;
        const Shape s = shape(static_cast<int64_t>(index0 + k) - runStart_, levels);
        double dr, di;  // the deviation's turn this sample
        if (s.edge < 0) {
            dr = devCos;
            di = s.f * devSin;
        } else if (wholeSpb_) {
            dr = swingCos_[static_cast<size_t>(s.edge)];
            di = levels.cur * swingSin_[static_cast<size_t>(s.edge)];
        } else {
            smallTurn(dev * s.f, dr, di);
        }
        const double tr = cr * dr - ci * di, ti = cr * di + ci * dr;
        const double zr = zr_ * tr - zi_ * ti;
        zi_ = zr_ * ti + zi_ * tr;
        zr_ = zr;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            const double g = 1.5 - 0.5 * (zr_ * zr_ + zi_ * zi_);  // back onto the unit circle
            zr_ *= g;
            zi_ *= g;
        }
    }
    const double g = 1.5 - 0.5 * (zr_ * zr_ + zi_ * zi_);
    zr_ *= g;
    zi_ *= g;
    phaseAt_ = static_cast<int64_t>(index0 + end);
}

double GfskWaveform::pathSum(int64_t samples) const {
    Levels levels;
    int64_t n = 0;
    double path = 0;
    if (wholeSpb_) {
        // Whole bits in closed form: a half bit is its level throughout, or the swing between
        // unlike neighbours.
        const int64_t bits = samples / wholeSpb_;
        const double halfFirst = double((wholeSpb_ + 1) / 2), halfSecond = double(wholeSpb_ / 2);
        auto level = [&](uint64_t b) { return bit(b) ? 1.0 : -1.0; };
        double prev = 0, cur = bits > 0 ? level(0) : 0;
        prev = cur;
        for (int64_t k = 0; k < bits; ++k) {
            const double next = level(uint64_t(k) + 1);
            path += cur * ((prev == cur ? halfFirst : swingSum_[0]) + (next == cur ? halfSecond : swingSum_[1]));
            prev = cur;
            cur = next;
        }
        n = bits * wholeSpb_;
    }
    for (; n < samples; ++n)
        path += shape(n, levels).f;
    return path;
}

void GfskWaveform::addWhole(double* i, double* q, uint32_t first, uint32_t end, int64_t n, double amplitude, double cr, double ci) {
    const double dev = 2 * kPi * deviationHz_ / fs_;
    const double devCos = std::cos(dev), devSin = std::sin(dev);
    auto level = [&](uint64_t b) { return bit(b) ? 1.0 : -1.0; };
    uint64_t bitIndex = uint64_t(n) / wholeSpb_;
    uint32_t j = static_cast<uint32_t>(uint64_t(n) - bitIndex * wholeSpb_);
    double cur = level(bitIndex), prev = bitIndex ? level(bitIndex - 1) : cur, next = level(bitIndex + 1);
    const uint32_t half = (wholeSpb_ + 1) / 2;  // samples in a bit's first half
    double zr = zr_, zi = zi_;
    uint32_t sinceNorm = 0;
    for (uint32_t k = first; k < end; ++k) {
        i[k] += amplitude * zr;
        q[k] += amplitude * zi;
        double dr, di;  // the deviation's turn this sample
        if ((j < half ? prev : next) == cur) {
            dr = devCos;
            di = cur * devSin;
        } else {
            dr = swingCos_[j];
            di = cur * swingSin_[j];
        }
        const double tr = cr * dr - ci * di, ti = cr * di + ci * dr;
        const double r = zr * tr - zi * ti;
        zi = zr * ti + zi * tr;
        zr = r;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            const double g = 1.5 - 0.5 * (zr * zr + zi * zi);  // back onto the unit circle
            zr *= g;
            zi *= g;
        }
        if (++j == wholeSpb_) {
            j = 0;
            ++bitIndex;
            prev = cur;
            cur = next;
            next = level(bitIndex + 1);
        }
    }
    const double g = 1.5 - 0.5 * (zr * zr + zi * zi);
    zr_ = zr * g;
    zi_ = zi * g;
    phaseAt_ = n + runStart_ + (end - first);
}

}  // namespace platform
