#include "platform/card/GfskWaveform.h"

#include "platform/card/SceneRandom.h"
#include "platform/card/SharedTable.h"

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
    code_ = *sharedTable<uint32_t, std::vector<uint8_t>>(lap, [lap] { return accessCode(lap); });
}

GfskWaveform::GfskWaveform(double sampleRateHz, double bitRate, double deviationHz, uint64_t seed)
    : seed_(seed), fs_(sampleRateHz), spb_(sampleRateHz / bitRate), deviationHz_(deviationHz) {
    const double whole = std::round(spb_);
    if (whole >= 1 && whole <= 4096 && whole == spb_) {
        wholeSpb_ = static_cast<uint32_t>(whole);
        const double dev = 2 * kPi * deviationHz_ / fs_;
        swing_ = sharedTable<std::pair<uint32_t, double>, Swing>(std::pair{wholeSpb_, dev}, [this, dev] {
            Swing w;
            for (uint32_t j = 0; j < wholeSpb_; ++j) {
                const double frac = double(j) / spb_;
                const double s = std::sin(kPi * (2 * j < wholeSpb_ ? frac : 1.0 - frac));
                w.s.push_back(s);
                w.cos.push_back(std::cos(dev * s));
                w.sin.push_back(std::sin(dev * s));
                w.sum[2 * j < wholeSpb_ ? 0 : 1] += s;
            }
            return w;
        });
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
        return {levels.cur * swing_->s[static_cast<size_t>(edge)], edge};
    }
    return {levels.cur * halfSwing(firstHalf ? frac : 1.0 - frac), 0};
}

double GfskWaveform::swingSum(int64_t n, int64_t m, uint64_t k) const {
    // sin(pi x) over the half's samples is sin(pi (j / spb - k)) in either half, the sines of an
    // arithmetic progression: summed in closed form.
    const double d = kPi / spb_, a = kPi * (double(n) / spb_ - double(k));
    const double count = double(m - n);
    return std::sin(count * d / 2) * std::sin(a + (count - 1) * d / 2) / std::sin(d / 2);
}

int64_t GfskWaveform::halfEnd(int64_t n, int64_t limit) const {
    // Half bit h = 2k (first half of bit k) or 2k + 1, reckoned as shape() does.
    auto half = [this](int64_t m) {
        const double u = double(m < 0 ? 0 : m) / spb_;
        const uint64_t k = static_cast<uint64_t>(u);
        return 2 * k + (u - double(k) < 0.5 ? 0 : 1);
    };
    const uint64_t h = half(n);
    // From where the half should end, then a sample either way until the reckoning agrees.
    int64_t m = std::max<int64_t>(n + 1, static_cast<int64_t>(std::floor(double(h + 1) * 0.5 * spb_)));
    while (m > n + 1 && half(m - 1) != h)
        --m;
    while (m < limit && half(m) == h)
        ++m;
    return std::min(m, limit);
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
    // Half bit by half bit: where the path holds at +-1 the turn is the same for every sample.
    uint32_t sinceNorm = 0;
    auto turn = [&](double tr, double ti) {
        const double zr = zr_ * tr - zi_ * ti;
        zi_ = zr_ * ti + zi_ * tr;
        zr_ = zr;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            toUnitCircle(zr_, zi_);
        }
    };
    int64_t n = from - runStart_;
    for (uint32_t k = first; k < end;) {
        const int64_t m = halfEnd(n, n + (end - k));
        const uint32_t stop = k + static_cast<uint32_t>(m - n);
        const Shape s = shape(n, levels);
        if (s.edge < 0) {
            const double dr = devCos, di = s.f * devSin;
            addTurning(i, q, k, stop, amplitude, zr_, zi_, cr * dr - ci * di, cr * di + ci * dr);
            toUnitCircle(zr_, zi_);
            k = stop;
        } else {
            const bool firstHalf = double(n) / spb_ - double(levels.k) < 0.5;
            for (; k < stop; ++k, ++n) {
                i[k] += amplitude * zr_;
                q[k] += amplitude * zi_;
                double dr, di;  // the deviation's turn this sample
                const double frac = double(n) / spb_ - double(levels.k);
                smallTurn(dev * levels.cur * halfSwing(firstHalf ? frac : 1.0 - frac), dr, di);
                turn(cr * dr - ci * di, cr * di + ci * dr);
            }
        }
        n = m;
    }
    toUnitCircle(zr_, zi_);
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
            path += cur * ((prev == cur ? halfFirst : swing_->sum[0]) + (next == cur ? halfSecond : swing_->sum[1]));
            prev = cur;
            cur = next;
        }
        n = bits * wholeSpb_;
    }
    // The rest half bit by half bit: a half that holds its level counts it once a sample.
    while (n < samples) {
        const int64_t m = halfEnd(n, samples);
        const Shape s = shape(n, levels);
        if (s.edge < 0) {
            path += s.f * double(m - n);
        } else if (wholeSpb_) {
            for (int64_t j = n; j < m; ++j)
                path += shape(j, levels).f;
        } else {
            path += levels.cur * swingSum(n, m, levels.k);
        }
        n = m;
    }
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
    const double* const swingCos = swing_->cos.data();
    const double* const swingSin = swing_->sin.data();
    double zr = zr_, zi = zi_;
    uint32_t sinceNorm = 0;
    auto turn = [&](double tr, double ti) {
        const double r = zr * tr - zi * ti;
        zi = zr * ti + zi * tr;
        zr = r;
        if (++sinceNorm == 1024) {
            sinceNorm = 0;
            toUnitCircle(zr, zi);
        }
    };
    // Half bit by half bit: a half that holds its level turns alike at every sample.
    for (uint32_t k = first; k < end;) {
        const bool firstHalf = j < half;
        const uint32_t stop = k + std::min(end - k, (firstHalf ? half : wholeSpb_) - j);
        if ((firstHalf ? prev : next) == cur) {
            const double dr = devCos, di = cur * devSin;
            addTurning(i, q, k, stop, amplitude, zr, zi, cr * dr - ci * di, cr * di + ci * dr);
            toUnitCircle(zr, zi);
            j += stop - k;
            k = stop;
        } else {
            for (; k < stop; ++k, ++j) {
                i[k] += amplitude * zr;
                q[k] += amplitude * zi;
                const double dr = swingCos[j], di = cur * swingSin[j];
                turn(cr * dr - ci * di, cr * di + ci * dr);
            }
        }
        if (j == wholeSpb_) {
            j = 0;
            ++bitIndex;
            prev = cur;
            cur = next;
            next = level(bitIndex + 1);
        }
    }
    toUnitCircle(zr, zi);
    zr_ = zr;
    zi_ = zi;
    phaseAt_ = n + runStart_ + (end - first);
}

}  // namespace platform
