#include "sensor/pwa/kfh/src/kfh_gfsk.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <vector>

#include "sensor/pwa/kfh/src/kfh_codec.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// A bit of level 1 centred at 0 gives the frequency (erf(k (t + 1/2)) - erf(k (t - 1/2))) / 2 at t
// (bits) through a Gaussian of BT 0.5: 0.94 at its centre, 0.03 at a neighbour's. Its integral
// from 0 to x, by erf's antiderivative z erf z + exp(-z^2) / sqrt(pi).
double gaussTurn(double x)
{
    const double k = kPi * 0.5 * std::sqrt(2 / std::log(2.0));
    auto E = [k](double t) { return (k * t * std::erf(k * t) + std::exp(-k * k * t * t) / std::sqrt(kPi)) / k; };
    return 0.5 * (E(x + 0.5) - E(0.5) - E(x - 0.5) + E(-0.5));
}

// The phase the bit triple (previous, this, next; bit 0 of the index the next) adds from this
// bit's start to x bits into it, in units of the full deviation's turn a bit.
double pathTo(int tri, double x)
{
    double sum = 0;
    for (int j = 0; j < 3; j++) {
        const double lv = (tri >> (2 - j)) & 1 ? 1.0 : -1.0;
        const double c = j - 0.5;  // that bit's centre, from this bit's start
        sum += lv * (gaussTurn(x - c) - gaussTurn(-c));
    }
    return sum;
}

// The phase model of one frame's timing: where in a bit its two samples fall.
struct Model {
    double first = 0;        // the first sample's place in its bit, samples (0 up to 2)
    cplx rot[8][2];          // each triple's turn at the bit's two samples, conjugated
    double turn[8] = {};     // each triple's turn over the whole bit
    cplx unturn[8];          // the same turn, conjugated
};

Model modelAt(double first, double bitPhase)
{
    Model m;
    m.first = first;
    for (int tri = 0; tri < 8; tri++) {
        for (int i = 0; i < 2; i++)
            m.rot[tri][i] = std::polar(1.0, -bitPhase * pathTo(tri, (first + i) / 2));
        m.turn[tri] = bitPhase * pathTo(tri, 1.0);
        m.unturn[tri] = std::polar(1.0, -m.turn[tri]);
    }
    return m;
}

// The models of one frame's timings, each made once: the timings searched lie an eighth of a
// sample apart, so few places in a bit recur.
class Models {
public:
    explicit Models(double bitPhase) : bitPhase_(bitPhase) {}
    const Model& at(double first)
    {
        for (const Model& m : list_)
            if (std::abs(m.first - first) < 1e-9)
                return m;
        list_.push_back(modelAt(first, bitPhase_));
        return list_.back();
    }

private:
    double bitPhase_;
    std::deque<Model> list_;  // references stay valid as it grows
};

cplx sampleAt(const uint32_t* iq, int32_t k)
{
    return {double(int16_t(iq[k] & 0xFFFF)), double(int16_t(iq[k] >> 16))};
}

// A path through the trellis: its metric, the carrier's phase at its bit's start (the model's
// phase included) and its frequency (radians a sample).
struct Path {
    double metric = -1e300;
    double phase = 0;
    double freq = 0;
};

// The carrier over a frame's known bits for one timing: the frequency left by the estimate from
// the steps between their turned-back samples, the phase at time 0, and how well they fit.
struct Lock {
    double start = 0;   // where the first known bit starts, samples
    Model model;
    double fit = -1;    // the turned-back samples' coherent sum
    double freq = 0;    // radians a sample
    double phase = 0;   // the carrier's phase at sample 0
    double turned = 0;  // the model's turn over the known bits but the last
};

int32_t levelOf(const kfhGfskReq_t& r, int32_t k) { return k < 0 ? r.known[0] ^ ((-k) & 1) : r.known[k]; }
int tripleOf(const kfhGfskReq_t& r, int32_t k) { return levelOf(r, k - 1) << 2 | levelOf(r, k) << 1 | levelOf(r, k + 1); }

// The known bits' samples for one timing turned back by the model's path and the frequency
// `freq`: the carrier's phase and how well they fit; with `refine`, the frequency the steps
// between them leave first.
Lock lockAt(const kfhGfskReq_t& r, Models& models, double start, double freq, bool refine)
{
    Lock l;
    l.start = start;
    const int32_t f0 = static_cast<int32_t>(std::ceil(start));
    l.model = models.at(f0 - start);
    // All known bits but the last, whose next bit is not known.
    std::vector<cplx> back;
    for (int32_t k = 0; k + 1 < r.nKnown; k++) {
        const int tri = tripleOf(r, k);
        for (int i = 0; i < 2; i++) {
            const int32_t at = f0 + 2 * k + i;
            back.push_back(sampleAt(r.iq, at) * l.model.rot[tri][i] * std::polar(1.0, -l.turned - freq * at));
        }
        l.turned += l.model.turn[tri];
    }
    cplx step = 0;
    for (size_t i = 1; refine && i < back.size(); i++)
        step += back[i] * std::conj(back[i - 1]);
    const double rest = refine ? std::arg(step) : 0.0;
    cplx sum = 0;
    for (size_t i = 0; i < back.size(); i++)
        sum += back[i] * std::polar(1.0, -rest * double(i));
    l.fit = std::abs(sum);
    l.freq = freq + rest;
    l.phase = std::arg(sum) - rest * f0;
    return l;
}

// The trellis from the lock over bits [K, total]: each path follows the carrier from its own
// decisions with the loop's gains a bit. Bits 0..total of the stream into `bits`.
void trellis(const kfhGfskReq_t& r, const Lock& l, int32_t total, double phaseGain, double freqGain, std::vector<uint8_t>& bits)
{
    const int32_t K = r.nKnown;
    const int32_t f0 = static_cast<int32_t>(std::ceil(l.start));
    const Model& m = l.model;
    Path paths[4], next[4];
    // The last known bit's state holds the one path: the carrier there from the lock.
    const int32_t last = K - 1;
    const int s0 = levelOf(r, last - 1) << 1 | levelOf(r, last);
    paths[s0].metric = 0;
    paths[s0].phase = l.phase + l.freq * (l.start + 2 * last) + l.turned;
    paths[s0].freq = l.freq;
    // The state is (previous, this), the branch the next bit.
    std::vector<uint8_t> from(size_t(total - last + 1) * 4, 0);
    cplx won[4];  // the winning branch's sum into each state
    for (int32_t k = last; k < total; k++) {
        for (Path& p : next)
            p.metric = -1e300;
        for (int s = 0; s < 4; s++) {
            const Path& p = paths[s];
            if (p.metric <= -1e299)
                continue;
            // The bit's two samples turned back by the path's carrier within the bit; then by
            // each branch's model.
            const cplx c0 = std::polar(1.0, -p.phase - p.freq * m.first);
            const cplx y0 = sampleAt(r.iq, f0 + 2 * k) * c0;
            const cplx y1 = sampleAt(r.iq, f0 + 2 * k + 1) * c0 * cplx(1 - p.freq * p.freq / 2, -p.freq);
            for (int b = 0; b < 2; b++) {
                const int tri = s << 1 | b;
                const cplx z = y0 * m.rot[tri][0] + y1 * m.rot[tri][1];
                const double metric = p.metric + z.real();
                const int ns = (s << 1 | b) & 3;
                if (metric > next[ns].metric) {
                    next[ns].metric = metric;
                    next[ns].phase = p.phase + 2 * p.freq + m.turn[tri];
                    next[ns].freq = p.freq;
                    won[ns] = z;
                    from[size_t(k + 1 - last) * 4 + size_t(ns)] = static_cast<uint8_t>(s);
                }
            }
        }
        // Each survivor's loop takes the phase error of the bit it decided.
        for (int s = 0; s < 4; s++) {
            if (next[s].metric <= -1e299)
                continue;
            const double err = std::arg(won[s]);
            next[s].phase = std::remainder(next[s].phase + phaseGain * err, 2 * kPi);
            next[s].freq += freqGain * err;
        }
        std::copy(next, next + 4, paths);
    }
    // Back from the best end: each state's low bit is its bit.
    int s = 0;
    for (int q = 1; q < 4; q++)
        if (paths[q].metric > paths[s].metric)
            s = q;
    bits.assign(size_t(total) + 1, 0);
    std::copy(r.known, r.known + K, bits.begin());
    for (int32_t k = total; k >= K; k--) {
        bits[size_t(k)] = static_cast<uint8_t>(s & 1);
        s = from[size_t(k - last) * 4 + size_t(s)];
    }
}

// The whole stream's samples for one timing turned back by the path its decided bits give.
std::vector<cplx> streamBack(const kfhGfskReq_t& r, Models& models, double start, const std::vector<uint8_t>& bits)
{
    const int32_t f0 = static_cast<int32_t>(std::ceil(start));
    const Model& m = models.at(f0 - start);
    std::vector<cplx> back;
    back.reserve(2 * bits.size());
    cplx turned = 1;
    for (size_t k = 0; k + 1 < bits.size(); k++) {
        const int prev = k ? bits[k - 1] : bits[0] ^ 1;
        const int tri = prev << 2 | bits[k] << 1 | bits[k + 1];
        for (int i = 0; i < 2; i++)
            back.push_back(sampleAt(r.iq, f0 + 2 * int32_t(k) + i) * m.rot[tri][i] * turned);
        turned *= m.unturn[tri];
        turned /= std::abs(turned);
    }
    return back;
}

// The carrier's frequency from turned-back samples: the turn between samples eight apart
// (radians a sample).
double freqOf(const std::vector<cplx>& back)
{
    constexpr size_t kLag = 8;
    cplx step = 0;
    for (size_t i = kLag; i < back.size(); i++)
        step += back[i] * std::conj(back[i - kLag]);
    return std::arg(step) / kLag;
}

// How well turned-back samples fit a carrier of that frequency: their sums over stretches short
// enough for the frequency's error not to turn them, added in magnitude.
double fitOf(const std::vector<cplx>& back, double freq)
{
    constexpr size_t kStretch = 64;
    double fit = 0;
    const cplx step = std::polar(1.0, -freq);
    for (size_t a = 0; a < back.size(); a += kStretch) {
        cplx sum = 0, turn = std::polar(1.0, -freq * double(a));
        for (size_t i = a; i < std::min(back.size(), a + kStretch); i++, turn *= step)
            sum += back[i] * turn;
        fit += std::abs(sum);
    }
    return fit;
}

}  // namespace

int32_t kfhGfskBits(const kfhGfskReq_t& r, uint32_t* out)
{
    const int32_t K = r.nKnown;
    if (!r.iq || !out || !r.known || K < 8 || r.nBits <= 0 || r.start < 1 || r.start + 2 * K + 4 > r.n)
        return 0;
    // The known bits' timing to an eighth of a sample, within a sample of the estimate.
    Models models(r.bitPhase);
    Lock l;
    for (int q = -8; q < 8; q++) {
        const Lock c = lockAt(r, models, r.start + q / 8.0, r.freq, true);
        if (c.fit > l.fit)
            l = c;
    }
    // Bits whose two samples are held; the last branch decides one more, which is dropped.
    const int32_t f0 = static_cast<int32_t>(std::ceil(l.start));
    const int32_t total = std::min(K + r.nBits, (r.n - f0 - 2) / 2);  // room for a retimed pass
    if (total <= K)
        return 0;
    // A first pass follows the frequency the known bits gave, which a few dozen bits near the
    // noise give only roughly (a slipped cycle ruins the rest of the frame); its decisions give
    // the whole stream's timing and frequency, which the second pass holds with a slow loop.
    constexpr double kPhaseGain = 0.12, kFreqGain = kPhaseGain * kPhaseGain / 4, kHoldGain = 0.04;
    std::vector<uint8_t> bits;
    trellis(r, l, total, kPhaseGain, kFreqGain, bits);
    double best = -1, start = l.start, freq = l.freq;
    for (int q = -4; q <= 4; q++) {
        const std::vector<cplx> back = streamBack(r, models, l.start + q / 8.0, bits);
        const double f = freqOf(back), fit = fitOf(back, f);
        if (fit > best) {
            best = fit;
            start = l.start + q / 8.0;
            freq = f;
        }
    }
    trellis(r, lockAt(r, models, start, freq, false), total, kHoldGain, 0, bits);
    const int32_t decided = total - K;
    std::fill(out, out + (decided / 32 + 1), 0u);
    for (int32_t k = 0; k < decided; k++)
        kfhSetBit(out, k, bits[size_t(K + k)]);
    return decided;
}
