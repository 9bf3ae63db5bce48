#include "platform/card/DwellSamples.h"

#include "platform/card/EmitterSpectrum.h"
#include "platform/card/NoisePool.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/WaveformFactory.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The dwell sample at which the on-time holding sample n began (before the dwell for an on-time
// that began earlier): packets start there whatever part of the dwell is rendered.
int64_t runStart(const SceneEmitter& e, double t0, double fs, uint64_t n) {
    if (e.periodS <= 0)
        return 0;
    // Half a sample in: a run's first sample lies at its on-time's start give or take rounding,
    // and the time of the sample itself may fall just before it, in the on-time before.
    const double t = t0 + (double(n) + 0.5) / fs;
    return static_cast<int64_t>(std::llround((Scene::onTimeStart(e, t) - t0) * fs));
}

}  // namespace

DwellSamples::DwellSamples(const Scene& scene, const SceneDwell& dwell) : scene_(scene), dwell_(dwell) {
    const double fs = dwell.spanHz;
    const double scale = 32767.0 / std::sqrt(std::pow(10.0, SceneRenderer::iqFullScaleDbm(dwell) / 10.0));  // LSB per sqrt(mW)
    noiseRms_ = std::sqrt(std::pow(10.0, scene.noiseDbmPerHz / 10.0) * fs / 2) * scale;
    lo_ = dwell.centreHz - fs / 2;
    hi_ = dwell.centreHz + fs / 2;
    seed_ = SceneRenderer::dwellSeed(scene, dwell);
    t0_ = dwell.startTick / dwell.ticksPerSecond;

    // The emitters in the band, each with its generator (drawing from a stream of its own).
    const std::vector<uint64_t> waveSeeds = SceneRenderer::emitterSeeds(scene, dwell);
    for (size_t n = 0; n < scene.emitters.size(); ++n) {
        const SceneEmitter& e = scene.emitters[n];
        const uint64_t emitterSeed = waveSeeds[n];
        double fMin = e.frequencyHz, fMax = e.frequencyHz;  // every frequency the emitter may take
        for (double h : e.hopsHz) {
            fMin = std::min(fMin, h);
            fMax = std::max(fMax, h);
        }
        const auto [below, above] = EmitterSpectrum::reachHz(e, fs);  // as far as its rendered signal reaches
        if (fMax + above < lo_ || fMin + below >= hi_)
            continue;  // never in the band
        sources_.push_back({WaveformFactory::forEmitter(e, fs, emitterSeed), &e, std::sqrt(std::pow(10.0, e.powerDbm / 10.0)) * scale, below, above});
    }
}

void DwellSamples::render(uint32_t first, uint32_t count, const SceneRenderer::IqSink& sink) {
    constexpr uint32_t kBlock = SceneRenderer::kIqBlock, kNoise = SceneRenderer::kNoiseBlock;
    const double fs = dwell_.spanHz;
    const uint32_t blockLen = std::min(kBlock, count);
    if (i_.size() < blockLen) {
        i_.resize(blockLen);
        q_.resize(blockLen);
        out_.resize(blockLen);
    }
    double* const i = i_.data();
    double* const q = q_.data();
    const NoisePool& pool = NoisePool::shared();
    // Each source's runs over the samples asked for (sample k lies at t0 + (first + k) / fs),
    // taken in turn.
    std::vector<std::vector<EmitterTimeline::Run>>& runs = runs_;  // kept from part to part with their storage
    std::vector<size_t>& next = next_;
    runs.resize(sources_.size());
    next.assign(sources_.size(), 0);
    for (size_t s = 0; s < sources_.size(); ++s)
        EmitterTimeline::runs(scene_, *sources_[s].emitter, t0_, 1.0 / fs, first, count, runs[s]);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kBlock, count - done);
        const uint64_t index0 = uint64_t(first) + done;
        // The noise floor, a fixed block at a time, each from a draw of its own. The draws come
        // first, so that all their stretches of the pool are on their way before the first is read.
        uint64_t draws[kBlock / kNoise + 2];
        uint32_t blocks = 0;
        for (uint32_t k = 0; k < n; ++blocks) {
            const uint64_t block = (index0 + k) / kNoise;
            const uint32_t from = static_cast<uint32_t>((index0 + k) % kNoise);
            const uint32_t take = std::min(n - k, kNoise - from);
            SceneRandom seeds(seed_);
            seeds.skip(block);
            draws[blocks] = seeds.next();
            pool.prefetch(draws[blocks], from, from + take);
            k += take;
        }
        for (uint32_t k = 0, b = 0; k < n; ++b) {
            const uint32_t from = static_cast<uint32_t>((index0 + k) % kNoise);
            const uint32_t take = std::min(n - k, kNoise - from);
            pool.block(draws[b], from, from + take, noiseRms_, i + k, q + k);
            k += take;
        }
        for (size_t si = 0; si < sources_.size(); ++si) {
            Source& s = sources_[si];
            const SceneEmitter& e = *s.emitter;
            const std::vector<EmitterTimeline::Run>& rs = runs[si];
            for (size_t r = next[si]; r < rs.size() && rs[r].first < done + n; ++r) {
                const EmitterTimeline::Run& run = rs[r];
                const double f = e.hopsHz.empty() ? e.frequencyHz : e.hopsHz[run.hop];
                if (f + s.above < lo_ || f + s.below >= hi_)
                    continue;  // a hop outside the band
                const uint32_t a = std::max(run.first, done), b = std::min(run.end, done + n);
                if (a < b) {
                    s.wave->startRun(runStart(e, t0_, fs, uint64_t(first) + run.first));
                    s.wave->add(i, q, a - done, b - done, index0, f - dwell_.centreHz, s.amplitude);
                }
            }
            while (next[si] < rs.size() && rs[next[si]].end <= done + n)
                ++next[si];
        }
        SampleCodec::fromLevels(i, q, n, out_.data());
        sink(done, out_.data(), n);
        done += n;
    }
}

}  // namespace platform
