#include "platform/card/SceneRenderer.h"

#include "platform/card/DetectorRecords.h"
#include "platform/card/EmitterSpectrum.h"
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

double SceneRenderer::iqFullScaleDbm(const SceneDwell& dwell) {
    // The daemon reads a sample's level as its level under full scale less the reported gain
    // over the radio's own gain at the frequency (the nominal gain and its drift).
    return (DetectorRecords::kPowerOffset + dwell.radioDriftQ7) / 128.0 - DetectorRecords::gainByte(dwell) +
           10.0 * std::log10(std::max<uint32_t>(dwell.decimation, 1));
}

int SceneRenderer::agcStepDb(const SceneDwell& dwell) const {
    const double lo = dwell.centreHz - dwell.spanHz / 2, hi = dwell.centreHz + dwell.spanHz / 2;
    double mw = std::pow(10.0, scene_.noiseDbmPerHz / 10.0) * dwell.spanHz;
    for (const SceneEmitter& e : scene_.emitters) {
        // The share of its rendered power that falls in the dwell's band, at whichever hop is worst.
        const std::shared_ptr<const EmitterSpectrum> spectrum = EmitterSpectrum::of(e, dwell.spanHz);
        const double reach = std::max(e.bandwidthHz, e.sweepHz);
        double inBand = 0;
        for (double f : e.hopsHz.empty() ? std::vector<double>{e.frequencyHz} : e.hopsHz) {
            const double a = std::max(lo, f - reach / 2), b = std::min(hi, f + reach / 2);
            inBand = std::max(inBand, spectrum    ? spectrum->share(lo - f, hi - f)
                                      : reach > 0 ? std::max(b - a, 0.0) / reach
                                                  : (f >= lo && f < hi) ? 1.0 : 0.0);
        }
        mw += inBand * std::pow(10.0, e.powerDbm / 10.0);
    }
    SceneDwell atGain = dwell;
    atGain.agcStepDb = 0;
    const double over = 10.0 * std::log10(mw) + kIqHeadroomDb - iqFullScaleDbm(atGain);
    return std::clamp(static_cast<int>(std::ceil(over)), 0, kAgcMaxReduction / 4);
}

std::vector<uint32_t> SceneRenderer::renderStatistics(const SceneDwell& dwell, uint32_t* numFft) const {
    return StatisticsRenderer(scene_, dwell).render(numFft);
}

std::vector<uint32_t> SceneRenderer::renderEvents(const SceneDwell& dwell) const {
    return DetectorRecords(scene_, dwell).events();
}

std::vector<uint32_t> SceneRenderer::renderPulses(const SceneDwell& dwell) const {
    return DetectorRecords(scene_, dwell).pulses();
}

std::vector<IqSample> SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count) const {
    std::vector<IqSample> out(count);
    renderIq(dwell, first, count, [&](uint32_t offset, const IqSample* samples, uint32_t n) {
        std::copy(samples, samples + n, out.begin() + offset);
    });
    return out;
}

namespace {

// The dwell sample at which the on-time holding sample n began (before the dwell for an on-time
// that began earlier): packets start there whatever part of the dwell is rendered.
int64_t runStart(const SceneEmitter& e, double t0, double fs, uint64_t n) {
    if (e.periodS <= 0)
        return 0;
    // Half a sample in: a run's first sample lies at its on-time's start give or take rounding,
    // and the time of the sample itself may fall just before it, in the on-time before.
    // Half a sample in: a run's first sample lies at its on-time's start give or take rounding,
    // and the time of the sample itself may fall just before it, in the on-time before.
    const double t = t0 + (double(n) + 0.5) / fs;
    return static_cast<int64_t>(std::llround((Scene::onTimeStart(e, t) - t0) * fs));
}

}  // namespace

namespace {

uint64_t dwellSeed(const Scene& scene, const SceneDwell& dwell) { return scene.seed ^ (dwell.startTick * 0xA0761D6478BD642Full); }

}  // namespace

std::vector<uint64_t> SceneRenderer::emitterSeeds(const Scene& scene, const SceneDwell& dwell) {
    SceneRandom streams(dwellSeed(scene, dwell) ^ 0x5851F42D4C957F2Dull);
    std::vector<uint64_t> seeds(scene.emitters.size());
    for (uint64_t& s : seeds)
        s = streams.next();
    return seeds;
}

void SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count, const IqSink& sink) const {
    const double fs = dwell.spanHz;
    const double scale = 32767.0 / std::sqrt(std::pow(10.0, iqFullScaleDbm(dwell) / 10.0));  // LSB per sqrt(mW)
    const double noiseRms = std::sqrt(std::pow(10.0, scene_.noiseDbmPerHz / 10.0) * fs / 2) * scale;
    const double lo = dwell.centreHz - fs / 2, hi = dwell.centreHz + fs / 2;
    const uint64_t seed = dwellSeed(scene_, dwell);

    // The emitters in the band, each with its generator (drawing from a stream of its own) and
    // its runs over the samples asked for; sample k lies at t0 + k / fs.
    struct Source {
        std::unique_ptr<IqWaveform> wave;
        std::vector<EmitterTimeline::Run> runs;
        size_t next = 0;  // first run not yet done with
        const SceneEmitter* emitter;
        double amplitude;
        double below, above;  // its reach from its frequency
    };
    std::vector<Source> sources;
    const std::vector<uint64_t> waveSeeds = emitterSeeds(scene_, dwell);
    const double t0 = dwell.startTick / dwell.ticksPerSecond;
    for (size_t n = 0; n < scene_.emitters.size(); ++n) {
        const SceneEmitter& e = scene_.emitters[n];
        const uint64_t emitterSeed = waveSeeds[n];
        double fMin = e.frequencyHz, fMax = e.frequencyHz;  // every frequency the emitter may take
        for (double h : e.hopsHz) {
            fMin = std::min(fMin, h);
            fMax = std::max(fMax, h);
        }
        const auto [below, above] = EmitterSpectrum::reachHz(e, fs);  // as far as its rendered signal reaches
        if (fMax + above < lo || fMin + below >= hi)
            continue;  // never in the band
        Source s{IqWaveform::forEmitter(e, fs, emitterSeed), EmitterTimeline::runs(scene_, e, t0, 1.0 / fs, first, count), 0, &e,
                 std::sqrt(std::pow(10.0, e.powerDbm / 10.0)) * scale, below, above};
        sources.push_back(std::move(s));
    }

    // Scratch for the block (no larger than the call asks for) and one noise block.
    const uint32_t blockLen = std::min(kIqBlock, count);
    std::unique_ptr<double[]> scratch(new double[2 * (blockLen + kNoiseBlock)]);
    double* const i = scratch.get();
    double* const q = i + blockLen;
    double* const noiseI = q + blockLen;
    double* const noiseQ = noiseI + kNoiseBlock;
    std::unique_ptr<IqSample[]> out(new IqSample[blockLen]);
    uint64_t noiseBlock = UINT64_MAX;  // the noise block in noiseI/noiseQ
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kIqBlock, count - done);
        const uint64_t index0 = uint64_t(first) + done;
        // The noise floor, drawn a fixed block at a time from a seed of its own.
        for (uint32_t k = 0; k < n;) {
            const uint64_t block = (index0 + k) / kNoiseBlock;
            if ((index0 + k) % kNoiseBlock == 0 && n - k >= kNoiseBlock) {
                // A whole block is drawn where it goes: the same numbers, without a copy.
                SceneRandom seeds(seed);
                seeds.skip(block);
                SceneRandom noise(seeds.next());
                noise.normals(i + k, kNoiseBlock, noiseRms);
                noise.normals(q + k, kNoiseBlock, noiseRms);
                k += kNoiseBlock;
                continue;
            }
            if (block != noiseBlock) {
                SceneRandom seeds(seed);
                seeds.skip(block);
                SceneRandom noise(seeds.next());
                noise.normals(noiseI, kNoiseBlock, noiseRms);
                noise.normals(noiseQ, kNoiseBlock, noiseRms);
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
                if (f + s.above < lo || f + s.below >= hi)
                    continue;  // a hop outside the band
                const uint32_t a = std::max(run.first, done), b = std::min(run.end, done + n);
                if (a < b) {
                    s.wave->startRun(runStart(e, t0, fs, uint64_t(first) + run.first));
                    s.wave->add(i, q, a - done, b - done, index0, f - dwell.centreHz, s.amplitude);
                }
            }
            while (s.next < s.runs.size() && s.runs[s.next].end <= done + n)
                ++s.next;
        }
        // Rounded to the nearest LSB and held at full scale (truncating a positive value floors it).
        auto lsb = [](double v) { return static_cast<int16_t>(static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0) + 32768.5) - 32768); };
        for (uint32_t k = 0; k < n; ++k)
            out[k] = {lsb(i[k]), lsb(q[k])};
        sink(done, out.get(), n);
        done += n;
    }
}

}  // namespace platform
