#pragma once

#include "platform/card/NoisePool.h"
#include "platform/card/SampleCodec.h"
#include "platform/card/Scene.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// A bin range the statistics block summarises besides the bins: FFTs in which the range's mean
// bin power reached its class threshold (duty), and that power summed over them.
struct SceneRange {
    int firstBin = 0;
    int lastBin = 0;
    double thresholdDbm = 0;
};

// What the chip was programmed with for one dwell.
struct SceneDwell {
    double centreHz = 2437e6;
    double spanHz = 20e6;          // complex sample rate after decimation
    uint32_t fftSize = 256;        // samples per FFT; the statistics block reports 256 bins
    int32_t levelShift = 0;        // statistics level shift (10-bit signed, register 0x944)
    int32_t gainWord = 0;          // radio gain, 1/128 dB: the records' gain reference
    bool manualGain = false;       // the gain word sets the receiver's gain (its index in dB)
    int32_t radioDriftQ7 = 0;      // the radio's gain off nominal at this frequency, 1/128 dB
    uint64_t startTick = 0;        // chip time of the dwell's start
    uint32_t ticks = 400000;       // dwell length in chip ticks
    double ticksPerSecond = 40e6;
    uint32_t fftsPerRecord = 512;  // 8..2047
    double rerThresholdDbm = -80;  // receiver A detector threshold (in-band power)
    bool rerAlwaysOn = false;      // the threshold is not programmed: receiver A is valid all dwell
    int pdLowBin = 8;              // pulse-detection span, bins (register 0x998)
    int pdHighBin = 247;
    uint32_t decimation = 1;       // the decimation filter's rate
    bool agc = false;              // the receiver's AGC runs: strong signals lower the gain
    int agcStepDb = 0;             // the gain the AGC took off for the dwell, whole dB
    std::vector<SceneRange> ranges;  // statistics ranges (table 0x1200, thresholds 0x948/0x94C)
};

// Renders what the chip delivers for a dwell over a scene: statistics records (buffer 0) and
// receiver-event records (buffer 1). Noise is drawn from the scene's seed and the dwell's start,
// so a dwell renders the same every time.
class SceneRenderer {
public:
    static constexpr int kBins = 256;
    static constexpr uint32_t kMaxSum = (1u << 26) - 1;  // one FFT's bin power at full scale

    explicit SceneRenderer(const Scene& scene) : scene_(scene) {}
    const Scene& scene() const { return scene_; }

    // Statistics records; `numFft` receives the FFT counter's value at the dwell's end.
    std::vector<uint32_t> renderStatistics(const SceneDwell& dwell, uint32_t* numFft) const;
    // Receiver-event records (two words each) and pulse-detector records (four words each) of
    // the dwell, as DetectorRecords describes them.
    std::vector<uint32_t> renderEvents(const SceneDwell& dwell) const;

    std::vector<uint32_t> renderPulses(const SceneDwell& dwell) const;
    // Both from one look at the dwell's emissions (the card's dwell needs both): as the two
    // above give them. A null one is not rendered.
    void renderRecords(const SceneDwell& dwell, std::vector<uint32_t>* events, std::vector<uint32_t>* pulses) const;

    // The gain reference of the programmed radio gain, 1/128 dB.
    static int32_t gainReference(const SceneDwell& dwell) { return dwell.gainWord / 128 * 128; }
    // The seed of each scene emitter's waveform in the dwell's samples, in the scene's order: what
    // else renders a burst of the dwell draws its form from the same one.
    static std::vector<uint64_t> emitterSeeds(const Scene& scene, const SceneDwell& dwell);
    // The seed of a dwell's samples (its noise floor and, through emitterSeeds, its waveforms).
    static uint64_t dwellSeed(const Scene& scene, const SceneDwell& dwell);

    // Snapshot samples from sample `first` of the dwell (rendered only when a capture asks).
    // Carriers are sines; other emitters and the noise floor are band-limited noise. Each sample
    // depends on the dwell and its index alone, so any part of a dwell renders on its own.
    std::vector<IqSample> renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count) const;
    // The same samples handed out in blocks of at most kIqBlock: `sink(offset, samples, n)` gets
    // samples first + offset onwards.
    using IqSink = std::function<void(uint32_t offset, const IqSample* samples, uint32_t n)>;
    void renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count, const IqSink& sink) const;
    static constexpr uint32_t kIqBlock = 4096;
    static constexpr uint32_t kNoiseBlock = NoisePool::kBlock;  // samples of the noise floor from one draw

    // The chip's linear bin power for a level in dBm at a level shift (the inverse of the
    // daemon's level conversion).
    static double chipPower(double dbm, int32_t levelShift);
    // The AGC keeps the strongest bin this far under full scale; it lowers the gain by at most
    // kAgcMaxReduction quarter decibels (the records' gain reference has 9 bits).
    static constexpr double kAgcHeadroomDb = 12.0;
    static constexpr int kAgcMaxReduction = 240;
    // The snapshot samples' full scale (the level of a full-scale sine), as the daemon reads them:
    // the gain the receiver events report, less the decimation filter's loss.
    static double iqFullScaleDbm(const SceneDwell& dwell);
    // The AGC's step for a dwell, whole dB under the programmed gain: everything that reaches the
    // band, all on at once, stays kIqHeadroomDb under the samples' full scale, so peaks of noise
    // and OFDM (a component over five times its rms in under one sample a million) do not clip.
    // At the programmed gain the noise floor spans several codes.
    int agcStepDb(const SceneDwell& dwell) const;
    static constexpr double kIqHeadroomDb = 12.0;

private:
    const Scene& scene_;
};

}  // namespace platform
