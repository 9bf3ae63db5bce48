#include "platform/card/DetectorRecords.h"

#include "platform/card/CanopyWaveform.h"
#include "platform/card/MicrowaveWaveform.h"
#include "platform/card/PreambleDetector.h"
#include "platform/card/SceneRenderer.h"
#include "platform/card/VideoWaveform.h"
#include "platform/card/WaveformFactory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <unordered_map>

namespace platform {

namespace {

uint64_t tickAt(double seconds, double tps) { return static_cast<uint64_t>(std::ceil(seconds * tps - 1e-6)); }

// The pieces of a magnetron's course over a burst, from its start: [from, to) and the offset
// of the piece's middle from the emitter's frequency. The same for every burst of an oven, and
// long to walk (a sine a step), so each thread keeps the last few it walked.
struct OvenPieces {
    double lenS, bandwidthHz, widthHz;
    std::vector<std::array<double, 3>> pieces;
};

const std::vector<std::array<double, 3>>& ovenPieces(double lenS, double bandwidthHz, double widthHz) {
    thread_local std::vector<OvenPieces> kept;
    for (const OvenPieces& p : kept)
        if (p.lenS == lenS && p.bandwidthHz == bandwidthHz && p.widthHz == widthHz)
            return p.pieces;
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    OvenPieces p{lenS, bandwidthHz, widthHz, {}};
    const double dt = lenS / 4000;
    for (double u = 0; u < lenS;) {
        const double f0 = MicrowaveWaveform::sweepHz(u, lenS, bandwidthHz);
        double v = u + dt;
        while (v < lenS && std::abs(MicrowaveWaveform::sweepHz(v, lenS, bandwidthHz) - f0) < widthHz)
            v += dt;
        v = std::min(v, lenS);
        p.pieces.push_back({u, v, MicrowaveWaveform::sweepHz((u + v) / 2, lenS, bandwidthHz)});
        u = v;
    }
    kept.push_back(std::move(p));
    return kept.back().pieces;
}

double dbmOf(double mw) { return 10 * std::log10(std::max(mw, 1e-30)); }

// Two words of a receiver event at `tick`.
void event(std::vector<uint32_t>& out, uint64_t tick, uint32_t type, uint32_t data) {
    out.push_back(0x80000000u | static_cast<uint32_t>(tick & 0x7FFFFFFF));
    out.push_back(type << 28 | data);
}

}  // namespace

DetectorRecords::DetectorRecords(const Scene& scene, const SceneDwell& dwell) : scene_(scene), dwell_(dwell) {
    const double tps = dwell.ticksPerSecond;
    binW_ = dwell.spanHz / kBins;
    frameS_ = kBins / dwell.spanHz;
    edge0_ = dwell.centreHz - (kBins / 2 + 0.5) * binW_;  // lower edge of bin 0
    noiseBinMw_ = std::pow(10.0, scene.noiseDbmPerHz / 10.0) * binW_;
    start_ = dwell.startTick;
    end_ = dwell.startTick + dwell.ticks;
    const double t0 = start_ / tps, t1 = end_ / tps;
    spectra_.reserve(scene.emitters.size());
    bursts_.swap(spare().bursts);
    shares_.swap(spare().shares);
    bursts_.clear();
    shares_.clear();
    const std::vector<uint64_t> waveSeeds = SceneRenderer::emitterSeeds(scene, dwell);
    for (size_t index = 0; index < scene.emitters.size(); ++index) {
        const SceneEmitter& e = scene.emitters[index];
        spectra_.push_back(EmitterSpectrum::of(e, dwell.spanHz));
        const EmitterSpectrum* spectrum = spectra_.back().get();
        const double mw = std::pow(10.0, e.powerDbm / 10.0);
        // An FM video sender shows the frequencies its carrier visits, not its occupied width.
        const bool video = e.kind == SceneEmitter::Kind::Video && e.modulation == SceneEmitter::Modulation::Fm && e.bandwidthHz > 0;
        const double seenHz = video ? VideoWaveform::visitedWidthHz(e.bandwidthHz) : WaveformFactory::isCarrier(e) ? 0.0 : e.bandwidthHz;
        double runStartS = -1;  // the on-time being added began there, within the dwell
        // What lies more than two bins clear of the span reaches none of its bins (a sweep's
        // steps beyond it): not kept at all.
        const double clearLo = edge0_ - 2 * binW_, clearHi = edge0_ + (kBins + 2) * binW_;
        auto add = [&](double a, double b, double f, double width, double power, const EmitterSpectrum* shape) {
            const double lo = shape ? f + shape->lowHz() : f - std::max(width, 0.0) / 2;
            const double hi = shape ? f + shape->highHz() : f + std::max(width, 0.0) / 2;
            if (hi < clearLo || lo > clearHi)
                return;
            const uint64_t on = std::max(tickAt(a, tps), start_), off = std::min(tickAt(b, tps), end_);
            if (off > on)
                bursts_.push_back({on, off, f, width, power, &e, shape, a == runStartS});
        };
        // A Canopy sender's burst of the one-peak form is two steady tones, the other one
        // kOnePeakDb under the dominant one; its samples draw the form from the same seed.
        const bool forms = e.kind == SceneEmitter::Kind::Canopy && e.modulation == SceneEmitter::Modulation::Fsk &&
                           e.onePeakShare > 0 && e.sweepHz <= 0 && e.periodS > 0 && e.duty < 1;
        auto canopyBurst = [&](double s, double a, double b, double f) {
            const int64_t runStart = std::llround((s - t0) * dwell.spanHz);
            const int side = forms ? CanopyWaveform::burstForm(waveSeeds[index], runStart, e.onePeakShare) : 0;
            if (side == 0) {
                add(a, b, f, seenHz, mw, spectrum);
                return;
            }
            const double under = std::pow(10.0, -CanopyWaveform::kOnePeakDb / 10), dev = std::max(e.bandwidthHz, 1e5) / 2;
            add(a, b, f + side * dev, 0, mw / (1 + under), nullptr);
            add(a, b, f - side * dev, 0, mw * under / (1 + under), nullptr);
        };
        auto emit = [&](double s, double len, bool begins = true) {
            runStartS = begins && s >= t0 ? s : -1;
            const double a = std::max(s, t0), b = std::min(s + len, t1);
            if (b <= a)
                return;
            if (e.kind == SceneEmitter::Kind::Microwave && e.periodS > 0 && len > 0) {
                // The magnetron is a narrow carrier moving along its course: a piece two bins wide
                // each time it has moved two bins.
                const double w = 2 * binW_;
                const auto& pieces = ovenPieces(len, e.bandwidthHz, w);
                // The first piece that ends after the dwell begins.
                auto it = std::upper_bound(pieces.begin(), pieces.end(), a - s, [](double x, const std::array<double, 3>& p) { return x < p[1]; });
                for (; it != pieces.end() && s + (*it)[0] < b; ++it)
                    add(std::max(s + (*it)[0], a), std::min(s + (*it)[1], b), e.frequencyHz + (*it)[2], w, mw, spectrum);
                return;
            }
            if (e.sweepHz <= 0 || len <= 0) {
                canopyBurst(s, a, b, scene.frequencyAt(e, (a + b) / 2));
                return;
            }
            // Two bins a step, upwards across the on-time, but no step shorter than one transform
            // frame: a carrier sweeping faster shows in each frame smeared across what it crossed.
            const double twoBins = len * 2 * binW_ / e.sweepHz;
            const double step = std::min(len, std::max(twoBins, frameS_));
            const int first = static_cast<int>(std::floor((a - s) / step)), last = static_cast<int>(std::ceil((b - s) / step));
            for (int k = std::max(first, 0); k < last; ++k) {
                // The last step ends with the sweep: its centre and width are of the part swept.
                const double u = s + k * step, v = std::min(s + len, u + step), mid = (u + v) / 2;
                add(std::max(a, u), std::min(b, v), e.frequencyHz - e.sweepHz / 2 + e.sweepHz * (mid - s) / len,
                    step > twoBins ? std::max(e.bandwidthHz, e.sweepHz * (v - u) / len) : e.bandwidthHz, mw, spectrum);
            }
        };
        const double stop = e.stopS > 0 ? e.stopS : t1;  // no on-time starts after it
        if (e.periodS <= 0 || (e.duty >= 1 && e.pulseStartsS.empty() && e.sweepHz <= 0)) {
            emit(t0, std::min(t1, stop) - t0, false);  // on all along
            continue;
        }
        const double k = std::floor((t0 - e.offsetS) / e.periodS);
        const bool oven = e.kind == SceneEmitter::Kind::Microwave;  // the magnetron conducts for part of it
        for (double s = e.offsetS + k * e.periodS; s < t1 && s < stop; s += e.periodS) {
            if (e.pulseStartsS.empty()) {
                const double onS = std::min(e.duty, 1.0) * e.periodS;
                const double b = Scene::backoffS(e, static_cast<int64_t>(std::llround((s - e.offsetS) / e.periodS)));
                emit(oven ? s + MicrowaveWaveform::burstStart(onS) : s + b, oven ? MicrowaveWaveform::burstLength(onS) : onS);
            }
            for (double start : e.pulseStartsS)
                emit(s + start, e.pulseWidthS);
        }
    }
    // Each burst's share of its power in each bin it reaches: what falls within each bin's
    // width, then spread as the chip's windowed transform spreads it (a bin also takes the
    // leakage of its neighbours, so a transmission's spectral nulls do not cut it into pieces).
    const std::vector<double>& leak = leakage();
    const int reach = static_cast<int>(leak.size() / 2);
    std::vector<double> raw;
    // Bursts of one shape at one frequency (a hopper's channels, a sweep's steps each period)
    // share their bins: worked out once a dwell.
    struct Shape {
        const EmitterSpectrum* spectrum;
        double freqHz, bwHz;
        bool operator==(const Shape&) const = default;
    };
    struct ShapeHash {
        size_t operator()(const Shape& k) const {
            const uint64_t x = std::bit_cast<uint64_t>(k.freqHz) * 0x9E3779B97F4A7C15ull ^ std::bit_cast<uint64_t>(k.bwHz) * 0xC2B2AE3D27D4EB4Full;
            return static_cast<size_t>((x ^ x >> 29) + reinterpret_cast<uintptr_t>(k.spectrum));
        }
    };
    struct Place {
        int first;           // its first bin
        uint32_t at, count;  // its shares in shares_
    };
    std::unordered_map<Shape, Place, ShapeHash> shapes;
    for (Burst& b : bursts_) {
        const Shape key{b.spectrum, b.freqHz, b.spectrum ? 0.0 : b.bwHz};
        if (auto it = shapes.find(key); it != shapes.end()) {
            b.firstBin = it->second.first;
            b.shareAt = it->second.at;
            b.shareCount = it->second.count;
            continue;
        }
        raw.clear();
        int first = 0;
        auto spread = [&](double lo, double hi, auto&& shareOf) {
            first = static_cast<int>(std::max(-reach - 1.0, std::floor((lo - edge0_) / binW_)));
            const int last = static_cast<int>(std::min(kBins + reach + 0.0, std::floor((hi - edge0_) / binW_)));
            for (int k = first; k <= last; ++k)
                raw.push_back(shareOf(edge0_ + k * binW_));
        };
        if (b.spectrum) {
            spread(b.freqHz + b.spectrum->lowHz(), b.freqHz + b.spectrum->highHz(),
                   [&](double l) { return b.spectrum->share(l - b.freqHz, l + binW_ - b.freqHz); });
        } else if (b.bwHz <= 0) {
            first = static_cast<int>(std::floor((b.freqHz - edge0_) / binW_));
            raw.push_back(1.0);
        } else {
            const double lo = b.freqHz - b.bwHz / 2, hi = b.freqHz + b.bwHz / 2;
            spread(lo, hi, [&](double l) { return std::max(0.0, std::min(l + binW_, hi) - std::max(l, lo)) / b.bwHz; });
        }
        const int k0 = std::max(0, first - reach), k1 = std::min(kBins - 1, first + static_cast<int>(raw.size()) - 1 + reach);
        if (k1 < k0) {
            shapes.emplace(key, Place{0, 0, 0});
            continue;
        }
        b.firstBin = k0;
        b.shareAt = static_cast<uint32_t>(shares_.size());
        b.shareCount = static_cast<uint32_t>(k1 - k0 + 1);
        shares_.resize(shares_.size() + b.shareCount, 0.0);
        double* share = shares_.data() + b.shareAt;
        for (size_t r = 0; r < raw.size(); ++r)
            for (int d = -reach; d <= reach; ++d) {
                const int k = first + static_cast<int>(r) + d;
                if (k >= k0 && k <= k1)
                    share[k - k0] += raw[r] * leak[static_cast<size_t>(d + reach)];
            }
        shapes.emplace(key, Place{k0, b.shareAt, b.shareCount});
    }
    // What reaches no bin of the span is not seen at all.
    bursts_.erase(std::remove_if(bursts_.begin(), bursts_.end(), [](const Burst& b) { return b.shareCount == 0; }), bursts_.end());
    sortByStart();
    for (size_t i = 0; i < bursts_.size(); ++i)
        if (bursts_[i].off - bursts_[i].on > kShortTicks)
            long_.push_back(i);
}

DetectorRecords::~DetectorRecords() {
    Spare& s = spare();
    if (bursts_.capacity() > s.bursts.capacity())
        s.bursts.swap(bursts_);
    if (shares_.capacity() > s.shares.capacity())
        s.shares.swap(shares_);
}

DetectorRecords::Spare& DetectorRecords::spare() {
    thread_local Spare kept;
    return kept;
}

const std::vector<double>& DetectorRecords::leakage() {
    // The Hann window's power response to a signal at a bin's centre: a quarter (6 dB down) in
    // each neighbour, nothing further out; normalised to keep the signal's power.
    static const std::vector<double> weights{0.25 / 1.5, 1.0 / 1.5, 0.25 / 1.5};
    return weights;
}

template <typename F>
void DetectorRecords::covering(uint64_t from, uint64_t to, F&& f) const {
    // Long bursts one by one; short ones (a sweep's steps, pulses) only from where they can
    // still reach `from`, so a fast sweep's thousands of steps cost little.
    // In the order of the bursts' starts, as the first of equals is the dominant one.
    std::vector<size_t>& list = covering_;
    list.clear();
    for (size_t i : long_)
        if (bursts_[i].on <= from && bursts_[i].off >= to)
            list.push_back(i);
    const uint64_t low = from > kShortTicks ? from - kShortTicks : 0;
    auto first = std::lower_bound(bursts_.begin(), bursts_.end(), low, [](const Burst& b, uint64_t t) { return b.on < t; });
    for (size_t i = static_cast<size_t>(first - bursts_.begin()); i < bursts_.size() && bursts_[i].on <= from; ++i)
        if (bursts_[i].off - bursts_[i].on <= kShortTicks && bursts_[i].off >= to)
            list.push_back(i);
    std::sort(list.begin(), list.end());
    for (size_t i : list)
        f(i);
}

int DetectorRecords::gainByte(const SceneDwell& dwell) {
    const int gainDb = dwell.manualGain ? SceneRenderer::gainReference(dwell) / 128 : kTopGainDb - dwell.agcStepDb;
    return std::clamp(kPowerOffset / 128 + gainDb, -128, 127);
}

std::vector<size_t> DetectorRecords::byOff() const {
    std::vector<Key>& keys = keys_;
    keys.resize(bursts_.size());
    for (size_t k = 0; k < keys.size(); ++k)
        keys[k] = {bursts_[k].off - start_, k};
    sortKeys(keys);
    std::vector<size_t> order(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        order[k] = keys[k].index;
    return order;
}

void DetectorRecords::sortKeys(std::vector<Key>& keys) const {
    // By digits of 11 bits, the lowest first, each pass keeping the order of equal digits: equal
    // ticks stay in the order given, and a busy dwell's thousands of keys take a few passes, not
    // a comparison sort's guesses.
    constexpr int kDigit = 11;
    uint64_t all = 0;
    for (const Key& k : keys)
        all |= k.tick;
    std::vector<Key>& other = keysSpare_;
    other.resize(keys.size());
    for (int shift = 0; shift < 64 && (shift == 0 || all >> shift != 0); shift += kDigit) {
        uint32_t start[(1 << kDigit) + 1] = {};
        for (const Key& k : keys)
            ++start[(k.tick >> shift & ((1u << kDigit) - 1)) + 1];
        for (int d = 0; d < (1 << kDigit); ++d)
            start[d + 1] += start[d];
        for (const Key& k : keys)
            other[start[k.tick >> shift & ((1u << kDigit) - 1)]++] = k;
        keys.swap(other);
    }
}

void DetectorRecords::sortByStart() {
    std::vector<Key>& keys = keys_;
    keys.resize(bursts_.size());
    for (size_t k = 0; k < keys.size(); ++k)
        keys[k] = {bursts_[k].on - start_, k};
    sortKeys(keys);
    std::vector<Burst>& sorted = spare().sorted;
    sorted.clear();
    sorted.reserve(bursts_.size());
    for (const Key& k : keys)
        sorted.push_back(bursts_[k.index]);
    bursts_.swap(sorted);
}

std::vector<uint64_t> DetectorRecords::edges(const std::vector<size_t>& byOff) const {
    // The starts are in order already and the ends in `byOff`'s: merged, not sorted. Every
    // burst lies within the dwell, so its ends come first and last.
    std::vector<uint64_t> t;
    t.reserve(2 * bursts_.size() + 2);
    t.push_back(start_);
    size_t a = 0, b = 0;
    while (a < bursts_.size() || b < byOff.size()) {
        if (b == byOff.size() || (a < bursts_.size() && bursts_[a].on <= bursts_[byOff[b]].off))
            t.push_back(bursts_[a++].on);
        else
            t.push_back(bursts_[byOff[b++]].off);
    }
    t.push_back(end_);
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

std::vector<uint32_t> DetectorRecords::pulses() const {
    // A run of detected bins. A record follows the run of one peak region and power: weaker
    // transmissions joining its run widen its edges, a stronger one that takes the peak ends it.
    struct Run {
        int lo, hi, pkLo, pkHi;
        double mw;
    };
    struct Record {
        Run run;
        uint64_t on, off;
        // The same peak region and power, and no new transmission widening the run by more
        // than a few bins of skirt (a weaker one starting beside a stronger one is a pulse of
        // its own, whose skirts merely touch the other's run).
        bool goesOn(const Run& r) const {
            constexpr double k3Db = 1.9952623149688795;  // within 3 dB, compared without logarithms
            return r.pkLo == run.pkLo && r.pkHi == run.pkHi && r.mw < run.mw * k3Db && run.mw < r.mw * k3Db &&
                   r.lo >= run.lo - kGrowBins && r.hi <= run.hi + kGrowBins;
        }
    };
    // A busy dwell ends thousands of records: storage kept by the thread, not new pages each dwell.
    thread_local std::vector<Record> done;
    done.clear();
    std::vector<Record> open, next;
    std::vector<char> taken;  // of open: gone on into next
    std::vector<int> samePeak;  // of open: the next with the same first peak bin, or -1
    int peakFrom[kBins];        // the first of open with its peak region from this bin, or -1
    std::fill(std::begin(peakFrom), std::end(peakFrom), -1);
    std::vector<Run> now;
    Bins bins;
    std::vector<double>& mw = bins.mw;
    std::fill(bins.dominant.begin(), bins.dominant.end(), -1);
    const double threshold = noiseBinMw_ * std::pow(10.0, kDetectDb / 10.0);
    const int lowBin = std::clamp(dwell_.pdLowBin, 0, kBins - 1), highBin = std::clamp(dwell_.pdHighBin, 0, kBins - 1);
    // The bursts on between two edges are those on at the first: kept as the edges pass, in
    // index order (the order binPowers sums them in). Only the bins of bursts that start or end
    // at an edge change there; the others keep their sums.
    const std::vector<size_t> byOff = this->byOff();
    const std::vector<uint64_t> t = edges(byOff);
    std::vector<size_t> active;
    size_t nextOn = 0, nextOff = 0;
    // The runs of the bins over the threshold, and the stretches of such bins they lie in.
    struct Stretch {
        int a, b;           // its bins
        size_t run0, run1;  // its runs in `now`
    };
    std::vector<Stretch> stretches, freshStretches;
    std::vector<Run> fresh;
    const double edgeShare = std::pow(10.0, -kEdgeDb / 10.0);
    auto finish = [&](Run r, double peak) {
        // Its edges where it falls kEdgeDb under its strongest bin.
        const double edge = peak * edgeShare;
        while (r.lo < r.hi && mw[r.lo] < edge)
            ++r.lo;
        while (r.hi > r.lo && mw[r.hi] < edge)
            --r.hi;
        // The peak region: from the first to the last bin within 6 dB of the strongest (not a
        // tone's neighbours).
        const double quarter = peak / 4;
        int first = r.lo, last = r.hi;
        while (first <= r.hi && !(mw[first] > quarter))
            ++first;
        while (last >= first && !(mw[last] > quarter))
            --last;
        r.pkLo = first <= r.hi ? first : r.hi;
        r.pkHi = first <= r.hi ? last : r.lo;
        fresh.push_back(r);
    };
    const double apart = std::pow(10.0, kEdgeDb / 10.0);
    // Appends the runs of the stretches that begin from `from` to `to` to `fresh`.
    auto scan = [&](int from, int to) {
        for (int b = from; b <= to;) {
            if (mw[b] < threshold) {
                ++b;
                continue;
            }
            const Stretch st{b, b, fresh.size(), 0};
            Run r{b, b, b, b, 0.0};
            double peak = 0, lastPeak = 0;  // the run's strongest bin, the last stretch's
            while (b <= highBin && mw[b] >= threshold) {
                // The stretch one transmission dominates.
                const int s0 = b;
                double segPeak = 0, segMw = 0;
                for (; b <= highBin && mw[b] >= threshold && (b == s0 || bins.dominant[b] == bins.dominant[b - 1]); ++b) {
                    segPeak = std::max(segPeak, mw[b]);
                    segMw += mw[b];
                }
                // Another transmission taking over ends the run where the level steps by 6 dB,
                // where the two stand so far apart that the weaker would pass for skirt, or
                // where both rise 6 dB over the valley between them (one's skirt meeting the
                // other's).
                if (s0 > r.lo) {
                    const double step = mw[s0] / mw[s0 - 1], valley = std::max(mw[s0], mw[s0 - 1]);
                    if (step >= 3.981 || step <= 0.2512 || segPeak > peak * apart || segPeak * apart < peak ||
                        (segPeak >= 3.981 * valley && lastPeak >= 3.981 * valley)) {
                        finish(r, peak);
                        r = Run{s0, s0, s0, s0, 0.0};
                        peak = 0;
                    }
                }
                r.hi = b - 1;
                r.mw += segMw;
                peak = std::max(peak, segPeak);
                lastPeak = segPeak;
            }
            finish(r, peak);
            freshStretches.push_back({st.a, b - 1, st.run0, fresh.size()});
        }
    };
    for (size_t i = 0; i < t.size(); ++i) {
        // Bins that a burst ending here left are summed again; those that only gain bursts
        // starting here add them, as a sum over the bursts in index order would (they come last).
        int dirtyLo = kBins, dirtyHi = -1, goneLo = kBins, goneHi = -1;
        for (; nextOff < byOff.size() && bursts_[byOff[nextOff]].off <= t[i]; ++nextOff) {
            const size_t k = byOff[nextOff];
            active.erase(std::lower_bound(active.begin(), active.end(), k));
            goneLo = std::min(goneLo, bursts_[k].firstBin);
            goneHi = std::max(goneHi, bursts_[k].firstBin + static_cast<int>(bursts_[k].shareCount) - 1);
        }
        const size_t started = nextOn;
        for (; nextOn < bursts_.size() && bursts_[nextOn].on <= t[i]; ++nextOn) {
            active.push_back(nextOn);  // the latest start: last in index order
            dirtyLo = std::min(dirtyLo, bursts_[nextOn].firstBin);
            dirtyHi = std::max(dirtyHi, bursts_[nextOn].firstBin + static_cast<int>(bursts_[nextOn].shareCount) - 1);
        }
        // The runs scanned again: now[seg0, segNew) in place of the runs of open[seg0, segOld).
        size_t seg0 = 0, segOld = 0, segNew = 0;
        bool rescanned = false;
        if (i + 1 < t.size()) {
            auto add = [&](size_t k, int lo, int hi) {
                const Burst& b = bursts_[k];
                lo = std::max(lo, b.firstBin);
                hi = std::min(hi, b.firstBin + static_cast<int>(b.shareCount) - 1);
                const double m = b.mw;
                const double* share = shares_.data() + b.shareAt;
                double* sum = mw.data();
                double* best = bins.best.data();
                int* dominant = bins.dominant.data();
                const int who = static_cast<int>(k);
                const int first = b.firstBin;
                for (int bin = lo; bin <= hi; ++bin) {
                    const double p = m * share[bin - first];
                    sum[bin] += p;
                    const bool more = p > best[bin];
                    best[bin] = more ? p : best[bin];
                    dominant[bin] = more ? who : dominant[bin];
                }
            };
            if (goneLo <= goneHi) {
                std::fill(mw.begin() + goneLo, mw.begin() + goneHi + 1, 0.0);
                std::fill(bins.best.begin() + goneLo, bins.best.begin() + goneHi + 1, 0.0);
                std::fill(bins.dominant.begin() + goneLo, bins.dominant.begin() + goneHi + 1, -1);
                for (size_t k : active)
                    add(k, goneLo, goneHi);
            }
            for (size_t k = started; k < nextOn; ++k) {
                if (goneLo > goneHi) {
                    add(k, 0, kBins - 1);
                    continue;
                }
                add(k, 0, goneLo - 1);
                add(k, goneHi + 1, kBins - 1);
            }
            dirtyLo = std::min(dirtyLo, goneLo);
            dirtyHi = std::max(dirtyHi, goneHi);
            // Stretches of bins over the threshold clear of the changed bins keep their runs;
            // the others are scanned again, from where the first of them begins.
            const int lo = std::max(lowBin, dirtyLo - 1), hi = std::min(highBin, dirtyHi + 1);
            if (lo <= hi) {
                size_t j0 = 0;
                while (j0 < stretches.size() && stretches[j0].b < lo)
                    ++j0;
                size_t j1 = j0;
                while (j1 < stretches.size() && stretches[j1].a <= hi)
                    ++j1;
                const int from = j1 > j0 ? std::min(lo, stretches[j0].a) : lo, to = j1 > j0 ? std::max(hi, stretches[j1 - 1].b) : hi;
                fresh.assign(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(j0 < stretches.size() ? stretches[j0].run0 : now.size()));
                freshStretches.assign(stretches.begin(), stretches.begin() + static_cast<std::ptrdiff_t>(j0));
                seg0 = fresh.size();
                segOld = j1 > j0 ? stretches[j1 - 1].run1 : seg0;
                scan(from, to);
                segNew = fresh.size();
                rescanned = true;
                for (size_t j = j1; j < stretches.size(); ++j) {
                    Stretch st = stretches[j];
                    const size_t r0 = fresh.size();
                    fresh.insert(fresh.end(), now.begin() + static_cast<std::ptrdiff_t>(st.run0), now.begin() + static_cast<std::ptrdiff_t>(st.run1));
                    st.run0 = r0;
                    st.run1 = fresh.size();
                    freshStretches.push_back(st);
                }
                now.swap(fresh);
                stretches.swap(freshStretches);
            }
        } else {
            now.clear();
            segOld = open.size();
            rescanned = true;
        }
        if (!rescanned)
            continue;
        // Runs that go on keep their record; the others end here. The runs not scanned again are
        // as they were, each going on in its own record (open[k] is the record of now[k]).
        // A run goes on only in a record of the same peak region: the open records are listed
        // by where their peak regions begin, each list in index order.
        next.assign(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(seg0));
        taken.assign(open.size(), 0);
        samePeak.resize(open.size());
        for (size_t o = segOld; o-- > seg0;) {
            const int at = open[o].run.pkLo;
            samePeak[o] = peakFrom[at];
            peakFrom[at] = static_cast<int>(o);
        }
        for (size_t k = seg0; k < segNew; ++k) {
            const Run& r = now[k];
            size_t o = open.size();
            for (int c = peakFrom[r.pkLo]; c >= 0; c = samePeak[c])
                if (!taken[c] && open[c].goesOn(r)) {
                    o = static_cast<size_t>(c);
                    break;
                }
            if (o == open.size()) {
                next.push_back({r, t[i], 0});
                continue;
            }
            Record c = open[o];
            c.run.lo = std::min(c.run.lo, r.lo);
            c.run.hi = std::max(c.run.hi, r.hi);
            next.push_back(c);
            taken[o] = 1;
        }
        for (size_t o = seg0; o < segOld; ++o) {
            peakFrom[open[o].run.pkLo] = -1;
            if (!taken[o]) {
                open[o].off = t[i];
                done.push_back(open[o]);
            }
        }
        next.insert(next.end(), open.begin() + static_cast<std::ptrdiff_t>(segOld), open.end());
        open.swap(next);
    }
    std::vector<Key>& order = keys_;
    order.resize(done.size());
    for (size_t k = 0; k < done.size(); ++k)
        order[k] = {done[k].on - start_, k};
    sortKeys(order);

    std::vector<uint32_t> words;
    words.reserve(4 * done.size());
    const uint64_t maxPiece = uint64_t(kMaxDurUnits) * 256;
    const int32_t gainRef = SceneRenderer::gainReference(dwell_);
    const uint32_t dec = std::max<uint32_t>(dwell_.decimation, 1);
    // A busy dwell's records come in a few hundred powers: each one's levels worked out once.
    struct Levels {
        double mw = -1;
        int32_t peak;
        double perUnit;
    };
    std::array<Levels, 256> levels;
    for (const Key& key : order) {
        const Record& rec = done[key.index];
        const Run& r = rec.run;
        Levels& lv = levels[(std::bit_cast<uint64_t>(r.mw) * 0x9E3779B97F4A7C15ull) >> 56];
        if (lv.mw != r.mw) {
            const double dbm = dbmOf(r.mw);
            lv.mw = r.mw;
            lv.peak = static_cast<int32_t>(std::clamp(std::lround(dbm * 128.0) + kPowerOffset + dwell_.radioDriftQ7 + gainRef, -16384L, 16383L)) & ~31;
            lv.perUnit = std::pow(10.0, (dbm * 128.0 + gainByte(dwell_) * 128.0 - 2312.0) / 1280.0);
        }
        const int32_t peak = lv.peak;
        const double perUnit = lv.perUnit;
        const uint32_t nfL = static_cast<uint32_t>(std::max(r.lo - 1, 0)), nfR = static_cast<uint32_t>(std::min(r.hi + 1, kBins - 1));
        for (uint64_t on = rec.on; on < rec.off;) {
            const uint64_t len = std::min(rec.off - on, maxPiece);
            // The detector reports whole 256-tick units less the decimation filter's delay.
            const int64_t u = static_cast<int64_t>((len + 128) / 256) - (static_cast<int64_t>(dec) - 1);
            const uint32_t units = static_cast<uint32_t>(std::clamp<int64_t>(u, 0, kMaxDurUnits));
            const uint32_t q = units + dec - 1;  // what the reader divides the energy by
            const uint64_t energy = static_cast<uint64_t>(std::clamp(std::floor((q == 0 ? 1.0 : q) * perUnit + 0.5), 0.0, 1099511627775.0));
            words.push_back(nfL << 24 | nfR << 16 | static_cast<uint32_t>(r.pkLo) << 8 | static_cast<uint32_t>(r.pkHi));  // w0: edges
            words.push_back(static_cast<uint32_t>(on / 64));                                                    // w1: start, 64 ticks
            words.push_back(units << 24 | static_cast<uint32_t>(energy >> 16));                                 // w2: duration, energy high
            words.push_back(static_cast<uint32_t>(energy & 0xFFFF) << 16 | (static_cast<uint32_t>(peak << 1) & 0xFFC0));  // w3
            on += len;
        }
    }
    return words;
}

double DetectorRecords::inBandMw(uint64_t from, uint64_t to) const {
    const double lo = dwell_.centreHz - dwell_.spanHz / 2, hi = dwell_.centreHz + dwell_.spanHz / 2;
    double mw = noiseBinMw_ * kBins;
    covering(from, to, [&](size_t i) {
        mw += bursts_[i].mw * bursts_[i].within(lo, hi);
    });
    return mw;
}

uint8_t DetectorRecords::detectionBits(const Burst& b) const {
    // Only a transmission whose start the dwell sees, and wide enough to carry OFDM subcarriers.
    if (!b.startsHere || !b.spectrum || b.spectrum->occupiedHz() < kPreambleWidthHz || b.off - b.on < kDetectDelay)
        return 0;
    const double perBin = b.mw * b.within(b.freqHz - binW_ / 2, b.freqHz + binW_ / 2);
    if (perBin < noiseBinMw_ * std::pow(10.0, kPreambleDb / 10.0))
        return 0;
    // The two detectors sit on the 20 MHz halves of what the radio samples, before any decimation.
    const double c = dwell_.centreHz, quarter = dwell_.spanHz * std::max<uint32_t>(1, dwell_.decimation) / 4;
    const uint64_t seed = scene_.seed ^ b.on * 0xD1B54A32D192ED03ull;
    uint8_t bits = 0;
    for (const auto& [centre, bit] : {std::pair{c - quarter, uint8_t(0x08)}, std::pair{c + quarter, uint8_t(0x04)}})
        if (std::abs(b.freqHz - centre) <= PreambleDetector::kChannelHz / 2 &&
            PreambleDetector::detects(*b.emitter, b.freqHz, dbmOf(b.mw), centre, scene_.noiseDbmPerHz, seed ^ bit))
            bits |= bit;
    return bits ? static_cast<uint8_t>(bits | 0x02) : 0;  // what it finds is an OFDM preamble
}

double DetectorRecords::Burst::within(double loHz, double hiHz) const {
    if (spectrum)
        return spectrum->share(loHz - freqHz, hiHz - freqHz);
    if (bwHz <= 0)
        return freqHz >= loHz && freqHz < hiHz ? 1.0 : 0.0;
    return std::max(0.0, std::min(hiHz, freqHz + bwHz / 2) - std::max(loHz, freqHz - bwHz / 2)) / bwHz;
}

std::vector<uint32_t> DetectorRecords::events() const {
    const double tps = dwell_.ticksPerSecond;
    const double samplesPerTick = dwell_.spanHz / tps;
    std::vector<uint32_t> words;
    auto counter = [&](uint64_t onTicks) { return (static_cast<uint32_t>(std::floor(onTicks * samplesPerTick)) & 0x3F) << 2; };
    auto level = [](double dbm) { return static_cast<uint32_t>(std::clamp(std::lround(dbm * 128.0 / 32.0), -512L, 511L)) & 0x3FF; };
    const uint32_t gain = (static_cast<uint32_t>(gainByte(dwell_)) & 0xFF) << 8;
    event(words, start_, 5, gain);  // the gain at the start and at the end frame the dwell

    // Receiver state: the 802.11 detectors of the bursts detected at each moment.
    std::map<uint64_t, std::vector<std::pair<uint8_t, int>>> changes;
    for (const Burst& b : bursts_)
        if (const uint8_t bits = detectionBits(b); bits && b.on + kDetectDelay < b.off) {
            changes[b.on + kDetectDelay].push_back({bits, +1});
            changes[b.off + kDetectDelay].push_back({bits, -1});
        }
    int active[16] = {};
    uint8_t state = 0;
    for (const auto& [tick, list] : changes) {
        for (const auto& [bits, d] : list)
            active[bits] += d;
        uint8_t s = 0;
        for (int b = 0; b < 16; ++b)
            if (active[b] > 0)
                s |= static_cast<uint8_t>(b);
        if (s != state && tick < end_)
            event(words, tick, 6, uint32_t(s) << 3);
        state = s;
    }

    if (dwell_.rerAlwaysOn) {
        // Valid throughout, with the in-band level whenever it moves by a decibel.
        const std::vector<uint64_t> t = edges(byOff());
        double reported = -1000;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            const double dbm = dbmOf(inBandMw(t[i], t[i + 1]));
            if (std::abs(dbm - reported) < 1.0)
                continue;
            reported = dbm;
            event(words, t[i], 12, level(dbm) << 8 | counter(t[i] - start_));
        }
        event(words, end_, 1, counter(end_ - start_));
    } else {
        // On while a transmission's in-band power exceeds the threshold.
        const double lo = dwell_.centreHz - dwell_.spanHz / 2, hi = dwell_.centreHz + dwell_.spanHz / 2;
        struct Span {
            uint64_t on, off;
            double dbm;
        };
        std::vector<Span> spans;
        for (const Burst& b : bursts_) {
            const double share = b.within(lo, hi);
            if (share <= 0)
                continue;
            const double dbm = dbmOf(b.mw * share);
            if (dbm > dwell_.rerThresholdDbm)
                spans.push_back({b.on, b.off, dbm});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.on < b.on; });
        uint64_t onTicks = 0;
        for (size_t i = 0; i < spans.size();) {
            uint64_t on = spans[i].on, off = spans[i].off;
            double dbm = spans[i].dbm;
            for (++i; i < spans.size() && spans[i].on <= off; ++i) {
                off = std::max(off, spans[i].off);
                dbm = std::max(dbm, spans[i].dbm);
            }
            event(words, on, 12, level(dbm) << 8 | counter(onTicks));
            onTicks += off - on;
            event(words, off, 1, counter(onTicks));  // the detector closes at the dwell's end at the latest
        }
    }
    event(words, end_, 5, gain);
    return words;
}

}  // namespace platform
