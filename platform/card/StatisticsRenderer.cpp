#include "platform/card/StatisticsRenderer.h"

#include "platform/card/EmitterSpectrum.h"
#include "platform/card/EmitterTimeline.h"
#include "platform/card/WaveformFactory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace platform {

namespace {

// Writes fields most significant bit first, continuing across 32-bit words.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint32_t>& out) : out_(out) {}
    ~BitWriter() {
        if (used_ > 0)
            out_.push_back(static_cast<uint32_t>(acc_ << (32 - used_)));
    }
    void put(uint64_t value, int bits) {
        if (bits > 32) {
            put(value >> 32, bits - 32);
            bits = 32;
        }
        acc_ = acc_ << bits | (value & ((uint64_t(1) << bits) - 1));
        used_ += bits;
        if (used_ >= 32) {
            used_ -= 32;
            out_.push_back(static_cast<uint32_t>(acc_ >> used_));
        }
    }

private:
    std::vector<uint32_t>& out_;
    uint64_t acc_ = 0;  // the low `used_` bits are pending
    int used_ = 0;
};

// FFTs that might clip are drawn one by one unless the chance that any of them clips stays under this.
constexpr double kClipChance = 1e-6;

// Whether `count` FFTs of a power steady + fluctuating x exponential (chip units) might reach full scale.
bool mayClip(double steady, double fluctuating, double count) {
    const double room = (SceneRenderer::kMaxSum - steady) / fluctuating;  // in fluctuating means
    return room < 60 && count * std::exp(-room) >= kClipChance;
}
// Tail bound (log) under which a range's threshold counts as never or always crossed.
constexpr double kDecidedLog = -30.0;

}  // namespace

StatisticsRenderer::StatisticsRenderer(const Scene& scene, const SceneDwell& dwell)
    : scene_(scene),
      dwell_(dwell),
      random_(scene.seed ^ (dwell.startTick * 0xD1B54A32D192ED03ull)),
      totals_(scene.seed ^ (dwell.startTick * 0xD1B54A32D192ED03ull) ^ 0xE7037ED1A0B428DBull) {
    fftSeconds_ = dwell.fftSize / dwell.spanHz;
    binW_ = dwell.spanHz / kBins;
    edge0_ = dwell.centreHz - (kBins / 2 + 0.5) * binW_;  // lower edge of bin 0
    noiseMw_ = std::pow(10.0, scene.noiseDbmPerHz / 10.0) * dwell.spanHz / kBins;
    scale_ = SceneRenderer::chipPower(0.0, dwell.levelShift);  // chip units per mW
    detectMw_ = 31.6 * noiseMw_;                                // the detector sits 15 dB over the floor
}

StatisticsRenderer::~StatisticsRenderer() = default;

StatisticsRenderer::Shape StatisticsRenderer::shapeAt(const SceneEmitter& e, double hz) const {
    Shape s;
    const double p = std::pow(10.0, e.powerDbm / 10.0);
    const std::shared_ptr<const EmitterSpectrum> spectrum = EmitterSpectrum::of(e, binW_ * kBins);
    if ((!spectrum && e.bandwidthHz <= 0) || WaveformFactory::isCarrier(e)) {
        const double b = std::floor((hz - edge0_) / binW_);
        if (b >= 0 && b < kBins) {
            s.first = static_cast<int>(b);
            s.mw.push_back(p);
            s.steady = e.modulation == SceneEmitter::Modulation::Cw;
        }
        return s;
    }
    // Spread as its rendered signal is, or, moving within an on-time, evenly over its width.
    const double flo = hz + (spectrum ? spectrum->lowHz() : -e.bandwidthHz / 2);
    const double fhi = hz + (spectrum ? spectrum->highHz() : e.bandwidthHz / 2);
    const int b0 = static_cast<int>(std::max(0.0, std::floor((flo - edge0_) / binW_)));
    const int b1 = static_cast<int>(std::min(kBins - 1.0, std::floor((fhi - edge0_) / binW_)));
    s.first = b0;
    for (int b = b0; b <= b1; ++b) {
        const double lo = edge0_ + b * binW_;
        if (spectrum) {
            s.mw.push_back(p * spectrum->share(lo - hz, lo + binW_ - hz));
            continue;
        }
        const double overlap = std::min(lo + binW_, fhi) - std::max(lo, flo);
        s.mw.push_back(overlap > 0 && fhi > flo ? p * overlap / (fhi - flo) : 0.0);
    }
    while (!s.mw.empty() && s.mw.back() == 0)
        s.mw.pop_back();
    while (!s.mw.empty() && s.mw.front() == 0) {
        s.mw.erase(s.mw.begin());
        ++s.first;
    }
    return s;
}

int StatisticsRenderer::agcReduction() const {
    // Each bin's power with every emitter on at once (a hopper at whichever hop is worst).
    std::vector<double> onMw(kBins, noiseMw_), one(kBins);
    for (const SceneEmitter& e : scene_.emitters) {
        std::fill(one.begin(), one.end(), 0.0);
        const std::vector<double> centres = e.hopsHz.empty() ? std::vector<double>{e.frequencyHz} : e.hopsHz;
        for (double f : centres) {
            const Shape s = shapeAt(e, f);
            for (size_t j = 0; j < s.mw.size(); ++j)
                one[s.first + j] = std::max(one[s.first + j], s.mw[j]);
        }
        for (int b = 0; b < kBins; ++b)
            onMw[b] += one[b];
    }
    const double strongest = *std::max_element(onMw.begin(), onMw.end()) * scale_;
    const double headroomDb = 10.0 * std::log10(SceneRenderer::kMaxSum / std::max(strongest, 1e-30));
    if (headroomDb >= SceneRenderer::kAgcHeadroomDb)
        return 0;
    return std::min(static_cast<int>(std::ceil((SceneRenderer::kAgcHeadroomDb - headroomDb) * 4.0)), SceneRenderer::kAgcMaxReduction);
}

double StatisticsRenderer::ditherVariance(double a, double c) {
    // The variance a bin's rounding (floor of power plus a uniform) adds to each FFT: f(1 - f)
    // for the fraction f of the chip power, averaged over the power's distribution.
    if (a == memoA_ && c == memoC_)
        return memoV_;
    double v;
    const double lambda = 1.0 / a;
    if (a >= 4) {
        v = 1.0 / 6.0;  // the fraction is all but uniform
    } else if (c == 0 && lambda > 700) {
        v = a;
    } else if (c == 0) {
        const double e = std::exp(-lambda);
        const double m1 = (1 - e * (1 + lambda)) / lambda;
        const double m2 = (2 - e * (lambda * lambda + 2 * lambda + 2)) / (lambda * lambda);
        v = (m1 - m2) / (1 - e);
    } else {
        const double phi = c - std::floor(c);
        if (lambda > 64) {
            v = std::clamp(phi * (1 - phi) + (1 - 2 * phi) * a, 0.0, 0.25);
        } else {
            constexpr int kPoints = 64;
            const double step = std::exp(-lambda / kPoints);
            double w = std::exp(-lambda / (2 * kPoints)), num = 0, den = 0;
            for (int i = 0; i < kPoints; ++i, w *= step) {
                double f = phi + (i + 0.5) / kPoints;
                f -= std::floor(f);
                num += w * f * (1 - f);
                den += w;
            }
            v = num / den;
        }
    }
    memoA_ = a;
    memoC_ = c;
    memoV_ = v;
    return v;
}

void StatisticsRenderer::planEmitters(double t0, uint32_t total) {
    // Each emitter's on-times over the dwell's FFTs (an FFT sees what is on at its middle) and
    // its shape at each frequency it takes; emitters a bin or more clear of the dwell drop out.
    for (const SceneEmitter& e : scene_.emitters) {
        double fMin = e.frequencyHz, fMax = e.frequencyHz;
        for (double h : e.hopsHz) {
            fMin = std::min(fMin, h);
            fMax = std::max(fMax, h);
        }
        const auto [below, above] = EmitterSpectrum::reachHz(e, binW_ * kBins);
        if (fMax + above < edge0_ - binW_ || fMin + below > edge0_ + (kBins + 1) * binW_)
            continue;
        const size_t first = shapes_.size();
        shapes_.resize(first + std::max<size_t>(e.hopsHz.size(), 1));
        for (const EmitterTimeline::Run& run : EmitterTimeline::runs(scene_, e, t0, fftSeconds_, 0.5, total)) {
            std::unique_ptr<Shape>& s = shapes_[first + run.hop];
            if (!s)
                s = std::make_unique<Shape>(shapeAt(e, e.hopsHz.empty() ? e.frequencyHz : e.hopsHz[run.hop]));
            if (!s->mw.empty())
                pieces_.push_back({run.first, run.end, s.get()});
        }
    }
}

void StatisticsRenderer::gatherRecord(uint32_t index, uint32_t done) {
    const uint32_t n = records_[index].n, end = done + n;
    for (Mixes& m : mixes_) {
        m.used = 0;
        m.covered = 0;
    }
    std::fill(std::begin(cover_), std::end(cover_), 0);
    std::fill(std::begin(pending_), std::end(pending_), 0u);
    std::fill(std::begin(lastMix_), std::end(lastMix_), -1);
    // Segments of the record in which the same emitters are on.
    std::vector<std::pair<uint32_t, int>> events;  // (FFT, piece + 1 starting or -(piece + 1) ending)
    for (size_t p = 0; p < pieces_.size(); ++p) {
        const uint32_t a = std::max(pieces_[p].first, done), b = std::min(pieces_[p].end, end);
        if (a < b) {
            events.push_back({a, static_cast<int>(p) + 1});
            events.push_back({b, -static_cast<int>(p) - 1});
        }
    }
    std::sort(events.begin(), events.end());
    std::vector<int> active;
    size_t ev = 0;
    for (uint32_t at = done; at < end;) {
        // Only the bins of emitters starting or stopping here see another mix.
        int lo = kBins, hi = -1;
        for (; ev < events.size() && events[ev].first == at; ++ev) {
            const int p = events[ev].second > 0 ? events[ev].second - 1 : -events[ev].second - 1;
            if (events[ev].second > 0)
                active.push_back(p);
            else
                active.erase(std::find(active.begin(), active.end(), p));
            const Shape& s = *pieces_[p].shape;
            const int step = events[ev].second > 0 ? 1 : -1;
            for (size_t j = 0; j < s.mw.size(); ++j)
                cover_[s.first + static_cast<int>(j)] += step;
            lo = std::min(lo, s.first);
            hi = std::max(hi, s.first + static_cast<int>(s.mw.size()) - 1);
        }
        const uint32_t next = ev < events.size() ? events[ev].first : end;
        if (!active.empty() || !ranges_.empty())
            addSegment(index, next - at, active, lo, hi);
        at = next;
    }
    for (int b = 0; b < kBins; ++b) {
        if (pending_[b] > 0) {
            mixes_[b].covered += pending_[b];
            addToBin(b, segSignal_[b], segSteady_[b], pending_[b]);
        }
        if (mixes_[b].covered < n)
            addToBin(b, 0.0, false, n - mixes_[b].covered);  // the noise floor alone
        drawRecordBin(index, b);
    }
}

void StatisticsRenderer::addSegment(uint32_t record, uint32_t length, std::vector<int>& active, int lo, int hi) {
    // Summed in a fixed order, so the same emitters give the same power wherever the records cut;
    // bins from lo to hi again, the others keep their sums.
    // A bin's FFTs of one mix are added to it at once, when the mix changes or the record ends.
    std::sort(active.begin(), active.end());
    if (lo <= hi) {
        double signal[kBins];
        bool steady[kBins];
        std::copy(segSignal_ + lo, segSignal_ + hi + 1, signal + lo);
        std::copy(segSteady_ + lo, segSteady_ + hi + 1, steady + lo);
        std::fill(segSignal_ + lo, segSignal_ + hi + 1, 0.0);
        std::fill(segSteady_ + lo, segSteady_ + hi + 1, false);
        for (int p : active) {
            const Shape& s = *pieces_[p].shape;
            const int from = std::max(lo, s.first), to = std::min(hi, s.first + static_cast<int>(s.mw.size()) - 1);
            const double* mw = s.mw.data() - s.first;
            for (int b = from; b <= to; ++b) {
                segSignal_[b] += mw[b];
                segSteady_[b] |= s.steady;
            }
        }
        for (int b = lo; b <= hi; ++b)
            if (pending_[b] > 0 && (signal[b] != segSignal_[b] || steady[b] != segSteady_[b])) {
                mixes_[b].covered += pending_[b];
                addToBin(b, signal[b], steady[b], pending_[b]);
                pending_[b] = 0;
            }
    }
    for (int b = 0; b < kBins; ++b)
        pending_[b] += cover_[b] > 0 ? length : 0;
    if (ranges_.empty())
        return;
    // The ranges take the bins in the order the emitters reach them.
    if (++segStamp_ == 0) {
        std::fill(std::begin(segMark_), std::end(segMark_), 0);
        segStamp_ = 1;
    }
    touched_.clear();
    for (int p : active) {
        const Shape& s = *pieces_[p].shape;
        for (size_t j = 0; j < s.mw.size(); ++j) {
            const int b = s.first + static_cast<int>(j);
            if (segMark_[b] != segStamp_) {
                segMark_[b] = segStamp_;
                touched_.push_back(b);
            }
        }
    }
    const Record& rec = records_[record];
    for (Range& r : ranges_)
        r.groups.assign(1, {noiseMw_ * rec.chipPerMw, 0.0, static_cast<uint32_t>(r.hi - r.lo + 1)});
    for (int b : touched_) {
        for (int k : rangesOfBin_[b]) {
            Range& r = ranges_[k];
            const double fl = (segSteady_[b] ? noiseMw_ : noiseMw_ + segSignal_[b]) * rec.chipPerMw;
            const double st = segSteady_[b] ? segSignal_[b] * rec.chipPerMw : 0.0;
            --r.groups[0].bins;
            auto same = std::find_if(r.groups.begin() + 1, r.groups.end(),
                                     [&](const RangeGroup& g) { return g.fluctuating == fl && g.steady == st; });
            if (same != r.groups.end())
                ++same->bins;
            else
                r.groups.push_back({fl, st, 1});
        }
    }
    for (size_t k = 0; k < ranges_.size(); ++k)
        evaluateRange(k, rangeAcc_[record * ranges_.size() + k], rec, length);
}

void StatisticsRenderer::addToBin(int b, double signal, bool steady, uint32_t count) {
    Mixes& m = mixes_[b];
    int g = 0;
    // The bin's last mix again (most bins keep theirs from one segment to the next): the same slot
    // as before, since slots keep their power once taken and a full bin folds it the same way.
    if (lastMix_[b] >= 0 && lastSignal_[b] == signal && lastSteady_[b] == steady) {
        g = lastMix_[b];
    } else {
        while (g < m.used && !(m.mix[g].signal == signal && m.mix[g].steady == steady))
            ++g;
    }
    if (g == m.used) {
        if (m.used < kSlots) {
            m.mix[m.used++] = {signal, steady, 0, 0, 0.0, 0.0, 0.0, 0.0};
        } else {
            // Out of room: into the mix of the closest power (of the same kind, if there is one).
            double best = std::numeric_limits<double>::infinity();
            for (int k = 0; k < kSlots; ++k) {
                const double x = noiseMw_ + signal, y = noiseMw_ + m.mix[k].signal;
                const double apart = std::max(x, y) / std::min(x, y) * (m.mix[k].steady == steady ? 1.0 : 1e9);
                if (apart < best) {
                    best = apart;
                    g = k;
                }
            }
        }
    }
    lastMix_[b] = g;
    lastSignal_[b] = signal;
    lastSteady_[b] = steady;
    const double fl = steady ? noiseMw_ : noiseMw_ + signal;
    Mix& x = m.mix[g];
    if (x.signal == signal && x.steady == steady)
        x.own += count;
    else  // its duty counts as its own power gives it, not as the mix's does
        x.folded += count * detectorChance(steady ? signal : 0.0, fl);
    x.count += count;
    x.fl += count * fl;
    x.fl2 += count * fl * fl;
    x.st += steady ? count * signal : 0.0;
}

void StatisticsRenderer::drawRecordBin(uint32_t record, int b) {
    // A carrier is steady; noise and modulated power fluctuate from FFT to FFT (exponentially).
    // The record's fluctuating sum is drawn once for all its mixes; duty and maxima mix by mix.
    const Record& r = records_[record];
    Acc& acc = acc_[record * kBins + b];
    const Mixes& m = mixes_[b];
    MaxCandidate cand[kSlots];
    int candidates = 0;
    double fl = 0, fl2 = 0;
    for (int g = 0; g < m.used; ++g) {
        const Mix& x = m.mix[g];
        const double mean = x.fl / x.count, st = x.st / x.count;
        const double top = x.fl2 / x.fl;  // of a mix alone its power; of mixes folded together, leaning to the strongest
        if (mayClip(st * r.chipPerMw, top * r.chipPerMw, x.count)) {
            // Full scale is within reach: FFT by FFT, each rounded and clipped.
            for (uint32_t i = 0; i < x.count; ++i) {
                const double mw = st + mean * random_.exponential();
                const double chip = std::floor(mw * r.chipPerMw + random_.uniform());
                acc.exactSum += static_cast<uint64_t>(std::clamp(chip, 0.0, double(SceneRenderer::kMaxSum)));
                acc.duty += mw > detectMw_;
                acc.maxMw = std::max(acc.maxMw, mw);
            }
            continue;
        }
        fl += x.fl;
        fl2 += x.fl2;
        acc.sum += x.st * r.chipPerMw;
        acc.variance += x.count * ditherVariance(mean * r.chipPerMw, st * r.chipPerMw);
        const double ownSt = x.steady ? x.signal : 0.0, ownFl = x.steady ? noiseMw_ : noiseMw_ + x.signal;
        const double chance = x.own == x.count ? detectorChance(ownSt, ownFl)
                                               : std::min(1.0, (x.own * detectorChance(ownSt, ownFl) + x.folded) / x.count);
        acc.duty += random_.binomial(x.count, chance);
        cand[candidates++] = {st, top, x.count, st + top * logBound(x.count)};
    }
    // The largest power is the largest of the mixes' maxima. The likeliest to hold it is drawn
    // first; a mix whose bound (its power at ln n + 40 means, reached with a chance under e^-40)
    // stays below what is already drawn cannot change it.
    constexpr double kOutOfReach = 40.0;
    std::sort(cand, cand + candidates, [](const MaxCandidate& x, const MaxCandidate& y) { return x.likely > y.likely; });
    for (int k = 0; k < candidates; ++k) {
        const MaxCandidate& c = cand[k];
        if (c.st + c.fl * (logBound(c.count) + kOutOfReach) > acc.maxMw)
            acc.maxMw = std::max(acc.maxMw, c.st + c.fl * random_.exponentialMax(c.count));
    }
    if (fl > 0) {
        // A gamma of the same mean and variance as the sum of the mixes' exponentials.
        const double scale = fl2 / fl;
        acc.part = scale * random_.gamma(fl / scale);
        binFl_[b] += fl;
        binFl2_[b] += fl2;
        binParts_[b] += acc.part;
    }
}

void StatisticsRenderer::drawBin(int b) {
    // The bin's fluctuating total over the dwell, from the totals' stream, shared out among its
    // records in proportion to their parts (a Dirichlet split where their mixes are alike).
    if (!(binFl_[b] > 0) || !(binParts_[b] > 0))
        return;
    const double scale = binFl2_[b] / binFl_[b];
    const double perPart = scale * totals_.gamma(binFl_[b] / scale) / binParts_[b];
    for (size_t k = 0; k < records_.size(); ++k) {
        Acc& acc = acc_[k * kBins + b];
        acc.sum += records_[k].chipPerMw * acc.part * perPart;
    }
}

double StatisticsRenderer::detectorChance(double steady, double fluctuating) {
    // An FFT's chance of a power over the detector; most mixes of a bin are the floor alone: one exp for them.
    // A sweeper crossing a bin brings back the same few mixes over and over: the last ones are kept.
    const double over = detectMw_ - steady;
    const uint64_t key = (std::bit_cast<uint64_t>(over) ^ std::bit_cast<uint64_t>(fluctuating) * 0x9E3779B97F4A7C15ull) * 0xC2B2AE3D27D4EB4Full;
    Chance& c = chances_[key >> (64 - kChanceBits)];
    if (over != c.over || fluctuating != c.fl) {
        c.over = over;
        c.fl = fluctuating;
        c.chance = over <= 0 ? 1.0 : std::exp(-over / fluctuating);
    }
    return c.chance;
}

double StatisticsRenderer::logBound(uint32_t n) {
    // Over ln n for n >= 1, and within ln 2 of it.
    return std::bit_width(n) * std::numbers::ln2;
}

void StatisticsRenderer::evaluateRange(size_t k, RangeAcc& acc, const Record& rec, uint32_t length) {
    // Per FFT the range's mean bin power (floored) counts when it reaches the threshold.
    const Range& r = ranges_[k];
    const int w = r.hi - r.lo + 1;
    const double th = r.threshold * rec.chipPerMw / scale_;
    double bins = 0, steady = 0, aMax = 0, aMin = std::numeric_limits<double>::infinity();
    bool clips = false;
    for (const RangeGroup& g : r.groups) {
        if (g.bins == 0)
            continue;
        bins += g.bins;
        steady += g.bins * g.steady;
        aMax = std::max(aMax, g.fluctuating);
        aMin = std::min(aMin, g.fluctuating);
        clips |= mayClip(g.steady, g.fluctuating, double(g.bins) * length);
    }
    auto count = [&](double mean) {
        if (mean >= th) {
            ++acc.duty;
            acc.sum += mean;
        }
    };
    if (clips) {
        for (uint32_t i = 0; i < length; ++i) {
            double sum = 0;
            for (const RangeGroup& g : r.groups)
                for (uint32_t j = 0; j < g.bins; ++j)
                    sum += std::clamp(std::floor(g.steady + g.fluctuating * random_.exponential() + random_.uniform()), 0.0,
                                      double(SceneRenderer::kMaxSum));
            count(std::floor(sum / w));
        }
        return;
    }
    // Whether the threshold is out of reach, or always reached, but for e^-30 of the FFTs:
    // Chernoff bounds of the gamma sums the fluctuating powers lie between.
    const double need = w * std::ceil(th) - steady;
    auto tail = [&](double x) { return bins * std::log(x / bins) + bins - x; };
    bool always = need <= 0, never = false;
    if (!always && aMax > 0) {
        const double hi = need / aMax, lo = need / aMin;
        never = hi > bins && tail(hi) < kDecidedLog;
        always = lo < bins && tail(lo) < kDecidedLog;
    }
    if (never)
        return;
    if (always && length == rec.n) {
        acc.always = length;  // the whole record: its sum follows from the bins' sums
        acc.duty += length;
        return;
    }
    if (always) {
        double total = length * steady;
        for (const RangeGroup& g : r.groups)
            if (g.bins > 0)
                total += g.fluctuating * random_.gamma(double(length) * g.bins);
        // Each FFT's mean is floored: on average (w - 1) / 2w under the exact mean.
        acc.duty += length;
        acc.sum += std::max(0.0, std::floor(total / w - length * (w - 1.0) / (2.0 * w) + random_.uniform()));
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        double sum = steady;
        for (const RangeGroup& g : r.groups)
            if (g.bins > 0)
                sum += g.fluctuating * random_.gamma(g.bins);
        count(std::floor(std::floor(sum + random_.uniform()) / w));
    }
}

std::vector<uint32_t> StatisticsRenderer::render(uint32_t* numFft) {
    const uint32_t total = static_cast<uint32_t>((dwell_.ticks / dwell_.ticksPerSecond) / fftSeconds_);
    const uint32_t per = std::clamp<uint32_t>(dwell_.fftsPerRecord, 8, 2047);
    planEmitters(dwell_.startTick / dwell_.ticksPerSecond, total);

    const size_t nRanges = std::min<size_t>(dwell_.ranges.size(), 31);
    rangesOfBin_.assign(kBins, {});
    for (size_t k = 0; k < nRanges; ++k) {
        Range r;
        r.lo = std::clamp(dwell_.ranges[k].firstBin, 0, kBins - 1);
        r.hi = std::clamp(dwell_.ranges[k].lastBin, r.lo, kBins - 1);
        r.threshold = std::pow(10.0, dwell_.ranges[k].thresholdDbm / 10.0) * scale_;
        for (int b = r.lo; b <= r.hi; ++b)
            rangesOfBin_[b].push_back(static_cast<int>(k));
        ranges_.push_back(std::move(r));
    }

    // The AGC settles within the first record and then holds the gain that keeps the dwell's
    // strongest bin kAgcHeadroomDb under full scale; each record carries the gain it was made at.
    const int reduction = dwell_.agc ? agcReduction() : 0;
    for (uint32_t done = 0; done < total;) {
        const int r = done == 0 && total >= 16 ? 0 : reduction;  // gain-reference units (0.25 dB)
        uint32_t n = std::min(r == reduction ? per : 8u, total - done);
        if (total - done - n < 8 && total - done - n > 0)
            n = total - done;  // no short record at the end: every record holds at least 8 FFTs
        if (n > 2047)
            n = (total - done) / 2;
        records_.push_back({n, r, scale_ * std::pow(10.0, -r / 40.0)});
        done += n;
    }
    acc_.assign(records_.size() * kBins, Acc{});
    rangeAcc_.assign(records_.size() * nRanges, RangeAcc{});
    for (uint32_t k = 0, done = 0; k < records_.size(); done += records_[k++].n)
        gatherRecord(k, done);
    for (int b = 0; b < kBins; ++b)
        drawBin(b);

    std::vector<uint32_t> words;
    words.reserve(records_.size() * (2 + (kBins * 58 + nRanges * 64) / 32));  // header and fields of each record
    uint32_t header = 0x57000000;
    uint64_t binSum[kBins];
    for (size_t k = 0; k < records_.size(); ++k) {
        const Record& rec = records_[k];
        words.push_back(header++);
        BitWriter w(words);
        w.put(0, 2);                                                                // reserved
        w.put(static_cast<uint32_t>(dwell_.levelShift) & 0x3FF, 10);                // A: level value
        w.put(static_cast<uint32_t>(dwell_.gainWord / 32 - rec.reduction) & 0x1FF, 9);  // B: gain reference
        w.put(rec.n, 11);                                                           // nFFT
        for (int b = 0; b < kBins; ++b) {
            const Acc& acc = acc_[k * kBins + b];
            // The rounding of each FFT, all at once: a normal of the summed variance, then the floor.
            double sum = acc.sum;
            if (acc.variance > 0)
                sum += std::sqrt(acc.variance) * random_.normal();
            sum = std::floor(sum + random_.uniform());
            binSum[b] = std::min<uint64_t>(acc.exactSum + (sum > 0 ? static_cast<uint64_t>(sum) : 0),
                                           uint64_t(rec.n) * SceneRenderer::kMaxSum);
            const double level = 1280.0 * std::log10(std::max(acc.maxMw, 1e-30)) + 32.0 * dwell_.levelShift;
            const int32_t max = static_cast<int32_t>(std::clamp(std::lround(level / 64.0), -512L, 511L));
            w.put(acc.duty, 11);                            // FFTs over the detector
            w.put(binSum[b], 37);                           // bin power summed
            w.put(static_cast<uint32_t>(max) & 0x3FF, 10);  // the largest power
        }
        for (size_t j = 0; j < nRanges; ++j) {
            const Range& rg = ranges_[j];
            const RangeAcc& ra = rangeAcc_[k * nRanges + j];
            const int width = rg.hi - rg.lo + 1;
            double bins = 0;
            for (int b = rg.lo; b <= rg.hi; ++b)
                bins += static_cast<double>(binSum[b]);
            double sum = ra.sum;
            if (ra.always > 0)
                sum += std::floor(bins / width - ra.always * (width - 1.0) / (2.0 * width) + random_.uniform());
            // The means of the FFTs over the threshold never sum above the bins' own mean.
            sum = std::clamp(sum, 0.0, std::min(std::floor(bins / width), double(ra.duty) * SceneRenderer::kMaxSum));
            w.put(ra.duty, 11);                       // FFTs with the range over its threshold
            w.put(static_cast<uint64_t>(sum), 37);    // their mean bin power, summed
            w.put(0, 16);                             // reserved
        }
    }
    *numFft = total;
    return words;
}

}  // namespace platform
