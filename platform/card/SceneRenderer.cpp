#include "platform/card/SceneRenderer.h"

#include "platform/card/EmitterTimeline.h"
#include "platform/card/IqWaveform.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/StatisticsRenderer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kLevelOffset = 10789.0;  // 24,660 - 13,871: the daemon's fixed level terms (1/128 dB)

}  // namespace

double SceneRenderer::chipPower(double dbm, int32_t levelShift) {
    return std::pow(10.0, (dbm * 128.0 + kLevelOffset + 32.0 * levelShift) / 1280.0);
}

std::vector<uint32_t> SceneRenderer::renderStatistics(const SceneDwell& dwell, uint32_t* numFft) const {
    return StatisticsRenderer(scene_, dwell).render(numFft);
}

std::vector<uint32_t> SceneRenderer::renderEvents(const SceneDwell& dwell) const {
    // Receiver A watches the dwell's band: its detector is on while an emitter whose in-band
    // power exceeds the threshold transmits. Edges fall on the first tick at or after them.
    const double tps = dwell.ticksPerSecond;
    const double lo = dwell.centreHz - dwell.spanHz / 2, hi = dwell.centreHz + dwell.spanHz / 2;
    const double t0 = dwell.startTick / tps, t1 = (dwell.startTick + dwell.ticks) / tps;
    struct Span {
        uint64_t on, off;
        double dbm;
    };
    std::vector<Span> spans;
    for (const SceneEmitter& e : scene_.emitters) {
        double f = e.frequencyHz;
        double p = e.bandwidthHz <= 0 ? ((f >= lo && f < hi) ? 1.0 : 0.0)
                                      : std::max(0.0, std::min(hi, f + e.bandwidthHz / 2) - std::max(lo, f - e.bandwidthHz / 2)) / e.bandwidthHz;
        if (!e.hopsHz.empty() || p <= 0)
            continue;  // hoppers are not followed by the event renderer
        double dbm = e.powerDbm + 10 * std::log10(p);
        if (dbm <= dwell.rerThresholdDbm)
            continue;
        auto add = [&](double a, double b) {
            a = std::max(a, t0);
            b = std::min(b, t1);
            if (b <= a)
                return;
            uint64_t on = static_cast<uint64_t>(std::ceil(a * tps - 1e-6)), off = static_cast<uint64_t>(std::ceil(b * tps - 1e-6));
            if (off > on)
                spans.push_back({on, off, dbm});
        };
        if (e.periodS <= 0 || e.duty >= 1) {
            add(t0, t1);
            continue;
        }
        double k = std::floor((t0 - e.offsetS) / e.periodS);
        for (double s = e.offsetS + k * e.periodS; s < t1; s += e.periodS)
            add(s, s + e.duty * e.periodS);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.on < b.on; });

    const double samplesPerTick = dwell.spanHz / tps;
    std::vector<uint32_t> words;
    auto record = [&](uint64_t tick, uint32_t type, uint32_t data) {
        words.push_back(0x80000000u | static_cast<uint32_t>(tick & 0x7FFFFFFF));
        words.push_back(type << 28 | data);
    };
    auto counter = [&](uint64_t onTicks) { return (static_cast<uint32_t>(std::floor(onTicks * samplesPerTick)) & 0x3F) << 2; };
    uint32_t gain = (static_cast<uint32_t>(gainReference(dwell) / 128) & 0xFF) << 8;
    record(dwell.startTick, 5, gain);  // the gain at the start and at the end frame the dwell
    uint64_t onTicks = 0;
    for (size_t i = 0; i < spans.size();) {
        uint64_t on = spans[i].on, off = spans[i].off;
        double dbm = spans[i].dbm;
        for (++i; i < spans.size() && spans[i].on <= off; ++i) {
            off = std::max(off, spans[i].off);
            dbm = std::max(dbm, spans[i].dbm);
        }
        uint32_t lvl = static_cast<uint32_t>(std::clamp(std::lround(dbm * 128.0 / 32.0), -512L, 511L)) & 0x3FF;
        record(on, 12, lvl << 8 | counter(onTicks));
        onTicks += off - on;
        record(off, 1, counter(onTicks));  // the detector closes at the dwell's end at the latest
    }
    record(dwell.startTick + dwell.ticks, 5, gain);
    return words;
}

std::vector<uint32_t> SceneRenderer::renderPulses(const SceneDwell& dwell) const {
    const double tps = dwell.ticksPerSecond;
    const double binW = dwell.spanHz / kBins;
    const double edge0 = dwell.centreHz - (kBins / 2 + 0.5) * binW;  // lower edge of bin 0
    const double noiseBinDbm = scene_.noiseDbmPerHz + 10 * std::log10(binW);
    const double t0 = dwell.startTick / tps, t1 = (dwell.startTick + dwell.ticks) / tps;
    const int32_t ref = gainReference(dwell);
    struct Pulse {
        uint64_t on, off;
        int lo, hi;    // bins of the band
        double dbm;    // in-band power
    };
    std::vector<Pulse> pulses;
    for (const SceneEmitter& e : scene_.emitters) {
        auto add = [&](double a, double b) {
            a = std::max(a, t0);
            b = std::min(b, t1);
            if (b <= a)
                return;
            const double f = scene_.frequencyAt(e, (a + b) / 2);
            const double flo = f - e.bandwidthHz / 2, fhi = f + e.bandwidthHz / 2;
            const int lo = static_cast<int>(std::floor((flo - edge0) / binW));
            const int hi = static_cast<int>(std::floor((fhi - edge0) / binW));
            const int cl = std::max(lo, dwell.pdLowBin), ch = std::min(hi, dwell.pdHighBin);
            if (cl > ch)
                return;  // outside the pulse-detection span
            // In-band share of the power, and the power a bin of the band sees.
            const double inside = e.bandwidthHz <= 0 ? 1.0 : (ch - cl + 1) * binW / std::max(e.bandwidthHz, binW);
            const double perBin = e.powerDbm - (e.bandwidthHz <= 0 ? 0.0 : 10 * std::log10(std::max(1.0, e.bandwidthHz / binW)));
            if (perBin < noiseBinDbm + kPdDetectDb)
                return;
            const uint64_t on = static_cast<uint64_t>(std::ceil(a * tps - 1e-6));
            const uint64_t off = static_cast<uint64_t>(std::ceil(b * tps - 1e-6));
            if (off > on)
                pulses.push_back({on, off, cl, ch, e.powerDbm + 10 * std::log10(std::min(1.0, inside))});
        };
        if (e.periodS <= 0 || e.duty >= 1) {
            add(t0, t1);
            continue;
        }
        const double k = std::floor((t0 - e.offsetS) / e.periodS);
        for (double s = e.offsetS + k * e.periodS; s < t1; s += e.periodS)
            add(s, s + e.duty * e.periodS);
    }
    std::sort(pulses.begin(), pulses.end(), [](const Pulse& a, const Pulse& b) { return a.on < b.on; });

    std::vector<uint32_t> words;
    const uint64_t maxPiece = uint64_t(kPdMaxDurUnits) * 256;
    for (const Pulse& p : pulses) {
        // The rise above the noise floor shows one bin beyond the band on each side.
        const uint32_t nfL = static_cast<uint32_t>(std::max(p.lo - 1, 0));
        const uint32_t nfR = static_cast<uint32_t>(std::min(p.hi + 1, kBins - 1));
        const int32_t peak = static_cast<int32_t>(std::clamp(std::lround(p.dbm * 128.0) + kPdLevelOffset, -16384L, 16383L)) & ~31;
        const double perUnit = std::pow(10.0, (p.dbm * 128.0 + kPdLevelOffset - 2312.0 + ref) / 1280.0);
        for (uint64_t on = p.on; on < p.off;) {
            const uint64_t len = std::min(p.off - on, maxPiece);
            // The detector reports whole 256-tick units less the decimation filter's delay.
            const int64_t u = static_cast<int64_t>((len + 128) / 256) - (static_cast<int64_t>(dwell.decimation) - 1);
            const uint32_t units = static_cast<uint32_t>(std::clamp<int64_t>(u, 0, kPdMaxDurUnits));
            const uint32_t q = units + dwell.decimation - 1;  // what the reader divides the energy by
            const uint64_t energy = static_cast<uint64_t>(std::clamp(std::floor((q == 0 ? 1.0 : q) * perUnit + 0.5), 0.0, 1099511627775.0));
            words.push_back(nfL << 24 | nfR << 16 | static_cast<uint32_t>(p.lo < 0 ? 0 : std::min(p.lo, kBins - 1)) << 8 |
                            static_cast<uint32_t>(std::clamp(p.hi, 0, kBins - 1)));           // w0: edges
            words.push_back(static_cast<uint32_t>(on / 64));                                  // w1: start, 64 ticks
            words.push_back(units << 24 | static_cast<uint32_t>(energy >> 16));               // w2: duration, energy high
            words.push_back(static_cast<uint32_t>(energy & 0xFFFF) << 16 |
                            (static_cast<uint32_t>(peak << 1) & 0xFFC0));                     // w3: energy low, peak, kind 0
            on += len;
        }
    }
    return words;
}

std::vector<IqSample> SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count) const {
    std::vector<IqSample> out(count);
    renderIq(dwell, first, count, [&](uint32_t offset, const IqSample* samples, uint32_t n) {
        std::copy(samples, samples + n, out.begin() + offset);
    });
    return out;
}

void SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count, const IqSink& sink) const {
    const double fs = dwell.spanHz;
    const double scale = 32767.0 / std::sqrt(std::pow(10.0, dwell.iqFullScaleDbm / 10.0));  // LSB per sqrt(mW)
    const double noiseRms = std::sqrt(std::pow(10.0, scene_.noiseDbmPerHz / 10.0) * fs / 2) * scale;
    const double lo = dwell.centreHz - fs / 2, hi = dwell.centreHz + fs / 2;
    const uint64_t seed = scene_.seed ^ (dwell.startTick * 0xA0761D6478BD642Full);

    // The emitters in the band, each with its generator (drawing from a stream of its own) and
    // its runs over the samples asked for; sample k lies at t0 + k / fs.
    struct Source {
        std::unique_ptr<IqWaveform> wave;
        std::vector<EmitterTimeline::Run> runs;
        size_t next = 0;  // first run not yet done with
        const SceneEmitter* emitter;
        double amplitude;
    };
    std::vector<Source> sources;
    SceneRandom streams(seed ^ 0x5851F42D4C957F2Dull);
    const double t0 = dwell.startTick / dwell.ticksPerSecond;
    for (const SceneEmitter& e : scene_.emitters) {
        const uint64_t emitterSeed = streams.next();
        double fMin = e.frequencyHz, fMax = e.frequencyHz;  // every frequency the emitter may take
        for (double h : e.hopsHz) {
            fMin = std::min(fMin, h);
            fMax = std::max(fMax, h);
        }
        if (fMax + e.bandwidthHz / 2 < lo || fMin - e.bandwidthHz / 2 >= hi)
            continue;  // never in the band
        Source s{IqWaveform::forEmitter(e, fs, emitterSeed), EmitterTimeline::runs(scene_, e, t0, 1.0 / fs, first, count), 0, &e,
                 std::sqrt(std::pow(10.0, e.powerDbm / 10.0)) * scale};
        sources.push_back(std::move(s));
    }

    std::vector<double> scratch(2 * (kIqBlock + kNoiseBlock));
    double* const i = scratch.data();
    double* const q = i + kIqBlock;
    double* const noiseI = q + kIqBlock;
    double* const noiseQ = noiseI + kNoiseBlock;
    std::vector<IqSample> out(kIqBlock);
    uint64_t noiseBlock = UINT64_MAX;  // the noise block in noiseI/noiseQ
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kIqBlock, count - done);
        const uint64_t index0 = uint64_t(first) + done;
        // The noise floor, drawn a fixed block at a time from a seed of its own.
        for (uint32_t k = 0; k < n;) {
            const uint64_t block = (index0 + k) / kNoiseBlock;
            if (block != noiseBlock) {
                SceneRandom seeds(seed);
                seeds.skip(block);
                SceneRandom noise(seeds.next());
                for (uint32_t j = 0; j < kNoiseBlock; ++j) {
                    noiseI[j] = noiseRms * noise.normal();
                    noiseQ[j] = noiseRms * noise.normal();
                }
                noiseBlock = block;
            }
            const uint32_t from = static_cast<uint32_t>((index0 + k) % kNoiseBlock);
            const uint32_t take = std::min(n - k, kNoiseBlock - from);
            std::copy(noiseI + from, noiseI + from + take, i + k);
            std::copy(noiseQ + from, noiseQ + from + take, q + k);
            k += take;
        }
        for (Source& s : sources) {
            const SceneEmitter& e = *s.emitter;
            for (size_t r = s.next; r < s.runs.size() && s.runs[r].first < done + n; ++r) {
                const EmitterTimeline::Run& run = s.runs[r];
                const double f = e.hopsHz.empty() ? e.frequencyHz : e.hopsHz[run.hop];
                if (f + e.bandwidthHz / 2 < lo || f - e.bandwidthHz / 2 >= hi)
                    continue;  // a hop outside the band
                const uint32_t a = std::max(run.first, done), b = std::min(run.end, done + n);
                if (a < b)
                    s.wave->add(i, q, a - done, b - done, index0, f - dwell.centreHz, s.amplitude);
            }
            while (s.next < s.runs.size() && s.runs[s.next].end <= done + n)
                ++s.next;
        }
        // Rounded to the nearest LSB and held at full scale (truncating a positive value floors it).
        auto lsb = [](double v) { return static_cast<int16_t>(static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0) + 32768.5) - 32768); };
        for (uint32_t k = 0; k < n; ++k)
            out[k] = {lsb(i[k]), lsb(q[k])};
        sink(done, out.data(), n);
        done += n;
    }
}

}  // namespace platform
