/*
 * Answers for one dwell at a time what the simulated card would deliver: statistics, events,
 * pulses and IQ samples, each made by a helper built from the scene and the dwell for that call.
 * It also holds the level arithmetic and derives the random seeds from the scene's seed and the
 * dwell's start tick.
 */
#include "platform/card/SceneRenderer.h"

#include "platform/card/DetectorRecords.h"
#include "platform/card/DwellSamples.h"
#include "platform/card/EmitterSpectrum.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/StatisticsRenderer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kLevelOffset = 10789.0;  // 24,660 - 13,871: the daemon's fixed level terms (1/128 dB)

}  // namespace

// Works in 1/128 dB, so dividing by 1280 turns the sum into a power of ten. One step of levelShift
// is 32/128 = 0.25 dB.
double SceneRenderer::chipPower(double dbm, int32_t levelShift) {
    return std::pow(10.0, (dbm * 128.0 + kLevelOffset + 32.0 * levelShift) / 1280.0);
}

double SceneRenderer::iqFullScaleDbm(const SceneDwell& dwell) {
    // The daemon reads a sample's level as its level under full scale less the reported gain
    // over the radio's own gain at the frequency (the nominal gain and its drift).
    return (DetectorRecords::kPowerOffset + dwell.radioDriftQ7) / 128.0 - DetectorRecords::gainByte(dwell) +
           10.0 * std::log10(std::max<uint32_t>(dwell.decimation, 1));
}

// Adds noise and emitters in mW, since powers in dB cannot be summed, and returns the whole dB
// needed to keep the headroom below full scale.
int SceneRenderer::agcStepDb(const SceneDwell& dwell) const {
    const double lo = dwell.centreHz - dwell.spanHz / 2, hi = dwell.centreHz + dwell.spanHz / 2;
    // Density times width: -165 dBm/Hz over 20 MHz is about -92 dBm.
    double mw = std::pow(10.0, scene_.noiseDbmPerHz / 10.0) * dwell.spanHz;
    for (const SceneEmitter& e : scene_.emitters) {
        // The share of its rendered power that falls in the dwell's band, at whichever hop is worst.
        const std::shared_ptr<const EmitterSpectrum> spectrum = EmitterSpectrum::of(e, dwell.spanHz);
        const double reach = std::max(e.bandwidthHz, e.sweepHz);
        double inBand = 0;
        for (double f : e.hopsHz.empty() ? std::vector<double>{e.frequencyHz} : e.hopsHz) {
            const double a = std::max(lo, f - reach / 2), b = std::min(hi, f + reach / 2);
            // Without a spectrum the power counts as flat over reach, so an emitter centred on a
            // band edge and narrower than the band gives 0.5. With no reach it is wholly in or
            // out.
            inBand = std::max(inBand, spectrum    ? spectrum->share(lo - f, hi - f)
                                      : reach > 0 ? std::max(b - a, 0.0) / reach
                                                  : (f >= lo && f < hi) ? 1.0 : 0.0);
        }
        mw += inBand * std::pow(10.0, e.powerDbm / 10.0);
    }
    // A step already in the dwell must not feed into the new one, so full scale is taken with it
    // cleared.
    SceneDwell atGain = dwell;
    atGain.agcStepDb = 0;
    const double over = 10.0 * std::log10(mw) + kIqHeadroomDb - iqFullScaleDbm(atGain);
    // Rounds up, so 2.1 dB over gives 3, and a level under the limit gives 0.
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

void SceneRenderer::renderRecords(const SceneDwell& dwell, std::vector<uint32_t>* events, std::vector<uint32_t>* pulses) const {
    if (!events && !pulses)
        return;
    // One object serves both lists; a null pointer skips that list.
    const DetectorRecords records(scene_, dwell);
    if (events)
        *events = records.events();
    if (pulses)
        *pulses = records.pulses();
}

std::vector<IqSample> SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count) const {
    std::vector<IqSample> out(count);
    renderIq(dwell, first, count, [&](uint32_t offset, const IqSample* samples, uint32_t n) {
        // The offset is used as an index into out, so it counts from the first sample asked for.
        std::copy(samples, samples + n, out.begin() + offset);
    });
    return out;
}

// The same scene seed and start tick give the same seed, so a dwell can be rendered again alike.
uint64_t SceneRenderer::dwellSeed(const Scene& scene, const SceneDwell& dwell) { return scene.seed ^ (dwell.startTick * 0xA0761D6478BD642Full); }

std::vector<uint64_t> SceneRenderer::emitterSeeds(const Scene& scene, const SceneDwell& dwell) {
    // The constant keeps this stream apart from one seeded with dwellSeed() itself. Seeds go out
    // in scene order, so an emitter added at the end leaves the earlier ones unchanged.
    SceneRandom streams(dwellSeed(scene, dwell) ^ 0x5851F42D4C957F2Dull);
    std::vector<uint64_t> seeds(scene.emitters.size());
    for (uint64_t& s : seeds)
        s = streams.next();
    return seeds;
}

void SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count, const IqSink& sink) const {
    DwellSamples(scene_, dwell).render(first, count, sink);
}

}  // namespace platform
