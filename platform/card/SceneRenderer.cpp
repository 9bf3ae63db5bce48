#include "platform/card/SceneRenderer.h"

#include "platform/card/DetectorRecords.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// splitmix64: small, fast and the same everywhere.
struct Noise {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    double exponential() { return -std::log(1.0 - uniform()); }
    void skip(uint64_t draws) { s += draws * 0x9E3779B97F4A7C15ull; }  // as if next() ran `draws` times
};

// Writes fields most significant bit first, continuing across 32-bit words.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint32_t>& out) : out_(out) {}
    void put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0)
                out_.push_back(0);
            if ((value >> i) & 1)
                out_.back() |= 1u << (31 - used_);
            used_ = (used_ + 1) & 31;
        }
    }

private:
    std::vector<uint32_t>& out_;
    int used_ = 0;
};

constexpr double kLevelOffset = 10789.0;  // 24,660 - 13,871: the daemon's fixed level terms (1/128 dB)

}  // namespace

double SceneRenderer::chipPower(double dbm, int32_t levelShift) {
    return std::pow(10.0, (dbm * 128.0 + kLevelOffset + 32.0 * levelShift) / 1280.0);
}

int SceneRenderer::agcReduction(const SceneDwell& dwell, double noiseMw, double scale, double edge0, double binW) const {
    // Each bin's power with every emitter on at once (a hopper at whichever hop is worst).
    std::vector<double> onMw(kBins, noiseMw), one(kBins);
    for (const SceneEmitter& e : scene_.emitters) {
        const double p = std::pow(10.0, e.powerDbm / 10.0);
        std::fill(one.begin(), one.end(), 0.0);
        const std::vector<double> centres = e.hopsHz.empty() ? std::vector<double>{e.frequencyHz} : e.hopsHz;
        for (double f : centres) {
            if (e.bandwidthHz <= 0) {
                const double b = std::floor((f - edge0) / binW);
                if (b >= 0 && b < kBins)
                    one[static_cast<int>(b)] = p;
                continue;
            }
            const double flo = f - e.bandwidthHz / 2, fhi = f + e.bandwidthHz / 2;
            const int b0 = static_cast<int>(std::max(0.0, std::floor((flo - edge0) / binW)));
            const int b1 = static_cast<int>(std::min(kBins - 1.0, std::floor((fhi - edge0) / binW)));
            for (int b = b0; b <= b1; ++b) {
                const double lo = edge0 + b * binW;
                const double overlap = std::min(lo + binW, fhi) - std::max(lo, flo);
                if (overlap > 0)
                    one[b] = std::max(one[b], p * overlap / e.bandwidthHz);
            }
        }
        for (int b = 0; b < kBins; ++b)
            onMw[b] += one[b];
    }
    const double strongest = *std::max_element(onMw.begin(), onMw.end()) * scale;
    const double headroomDb = 10.0 * std::log10(kMaxSum / std::max(strongest, 1e-30));
    if (headroomDb >= kAgcHeadroomDb)
        return 0;
    return std::min(static_cast<int>(std::ceil((kAgcHeadroomDb - headroomDb) * 4.0)), kAgcMaxReduction);
}

std::vector<uint32_t> SceneRenderer::renderStatistics(const SceneDwell& dwell, uint32_t* numFft) const {
    double fftSeconds = dwell.fftSize / dwell.spanHz;
    double seconds = dwell.ticks / dwell.ticksPerSecond;
    uint32_t total = static_cast<uint32_t>(seconds / fftSeconds);
    double noiseMw = std::pow(10.0, scene_.noiseDbmPerHz / 10.0) * dwell.spanHz / kBins;
    double scale = chipPower(0.0, dwell.levelShift);  // chip units per mW
    uint32_t per = std::clamp<uint32_t>(dwell.fftsPerRecord, 8, 2047);
    Noise noise{scene_.seed ^ (dwell.startTick * 0xD1B54A32D192ED03ull)};
    double t0 = dwell.startTick / dwell.ticksPerSecond;

    std::vector<uint32_t> words;
    std::vector<uint32_t> duty(kBins);
    std::vector<uint64_t> sum(kBins);
    const size_t nRanges = std::min<size_t>(dwell.ranges.size(), 31);
    std::vector<uint32_t> rangeDuty(nRanges);
    std::vector<uint64_t> rangeSum(nRanges);
    std::vector<double> rangeThreshold(nRanges);  // chip power
    for (size_t r = 0; r < nRanges; ++r)
        rangeThreshold[r] = std::pow(10.0, dwell.ranges[r].thresholdDbm / 10.0) * scale;
    std::vector<double> chipOf(kBins);
    std::vector<double> maxMw(kBins), signal(kBins);
    std::vector<char> cw(kBins);
    std::vector<double> emitterMw;
    for (const SceneEmitter& e : scene_.emitters)
        emitterMw.push_back(std::pow(10.0, e.powerDbm / 10.0));
    const double binW = dwell.spanHz / kBins;
    const double edge0 = dwell.centreHz - (kBins / 2 + 0.5) * binW;  // lower edge of bin 0
    // The AGC settles within the first record and then holds the gain that keeps the dwell's
    // strongest bin kAgcHeadroomDb under full scale; each record carries the gain it was made at.
    const int reduction = dwell.agc ? agcReduction(dwell, noiseMw, scale, edge0, binW) : 0;
    // Emitters that stay a bin or more clear of the dwell's bins add nothing to any FFT of it.
    std::vector<char> reaches(scene_.emitters.size(), 1);
    for (size_t k = 0; k < scene_.emitters.size(); ++k) {
        const SceneEmitter& e = scene_.emitters[k];
        double fMin = e.frequencyHz, fMax = e.frequencyHz;  // every frequency the emitter may take
        for (double h : e.hopsHz) {
            fMin = std::min(fMin, h);
            fMax = std::max(fMax, h);
        }
        reaches[k] = fMax + e.bandwidthHz / 2 >= edge0 - binW && fMin - e.bandwidthHz / 2 <= edge0 + (kBins + 1) * binW;
    }
    uint32_t done = 0;
    uint32_t header = 0x57000000;
    while (done < total) {
        const int r = done == 0 && total >= 16 ? 0 : reduction;  // gain-reference units (0.25 dB)
        const double gainFactor = std::pow(10.0, -r / 40.0);
        uint32_t n = std::min(r == reduction ? per : 8u, total - done);
        if (total - done - n < 8 && total - done - n > 0)
            n = total - done;  // no short record at the end: every record holds at least 8 FFTs
        if (n > 2047)
            n = (total - done) / 2;
        std::fill(duty.begin(), duty.end(), 0);
        std::fill(sum.begin(), sum.end(), 0);
        std::fill(rangeDuty.begin(), rangeDuty.end(), 0);
        std::fill(rangeSum.begin(), rangeSum.end(), 0);
        std::fill(maxMw.begin(), maxMw.end(), 0.0);
        for (uint32_t i = 0; i < n; ++i) {
            double t = t0 + (done + i + 0.5) * fftSeconds;
            std::fill(signal.begin(), signal.end(), 0.0);
            std::fill(cw.begin(), cw.end(), 0);
            for (size_t k = 0; k < scene_.emitters.size(); ++k) {
                const SceneEmitter& e = scene_.emitters[k];
                if (!reaches[k] || !Scene::isOn(e, t))
                    continue;
                double f = scene_.frequencyAt(e, t);
                if (e.bandwidthHz <= 0) {
                    double b = std::floor((f - edge0) / binW);
                    if (b >= 0 && b < kBins) {
                        signal[static_cast<int>(b)] += emitterMw[k];
                        cw[static_cast<int>(b)] |= e.modulation == SceneEmitter::Modulation::Cw;
                    }
                    continue;
                }
                double flo = f - e.bandwidthHz / 2, fhi = f + e.bandwidthHz / 2;
                int b0 = static_cast<int>(std::max(0.0, std::floor((flo - edge0) / binW)));
                int b1 = static_cast<int>(std::min(kBins - 1.0, std::floor((fhi - edge0) / binW)));
                for (int b = b0; b <= b1; ++b) {
                    double lo = edge0 + b * binW;
                    double overlap = std::min(lo + binW, fhi) - std::max(lo, flo);
                    if (overlap > 0)
                        signal[b] += emitterMw[k] * overlap / e.bandwidthHz;
                }
            }
            for (int b = 0; b < kBins; ++b) {
                // A carrier is steady; noise and modulated power fluctuate from FFT to FFT.
                double mw = cw[b] ? noiseMw * noise.exponential() + signal[b] : (noiseMw + signal[b]) * noise.exponential();
                double chip = std::floor(mw * scale * gainFactor + noise.uniform());
                chipOf[b] = std::clamp(chip, 0.0, static_cast<double>(kMaxSum));
                sum[b] += static_cast<uint64_t>(chipOf[b]);
                if (mw > 31.6 * noiseMw)  // the detector sits 15 dB over the floor
                    ++duty[b];
                maxMw[b] = std::max(maxMw[b], mw);
            }
            for (size_t k = 0; k < nRanges; ++k) {
                const int lo = std::clamp(dwell.ranges[k].firstBin, 0, kBins - 1);
                const int hi = std::clamp(dwell.ranges[k].lastBin, lo, kBins - 1);
                double mean = 0;
                for (int b = lo; b <= hi; ++b)
                    mean += chipOf[b];
                mean = std::floor(mean / (hi - lo + 1));
                if (mean >= rangeThreshold[k] * gainFactor) {
                    ++rangeDuty[k];
                    rangeSum[k] += static_cast<uint64_t>(mean);
                }
            }
        }
        std::vector<int32_t> max(kBins);
        for (int b = 0; b < kBins; ++b) {
            double level = 1280.0 * std::log10(std::max(maxMw[b], 1e-30)) + 32.0 * dwell.levelShift;
            max[b] = static_cast<int32_t>(std::clamp(std::lround(level / 64.0), -512L, 511L));
        }
        words.push_back(header++);
        BitWriter w(words);
        w.put(0, 2);                                                     // reserved
        w.put(static_cast<uint32_t>(dwell.levelShift) & 0x3FF, 10);      // A: level value
        w.put(static_cast<uint32_t>(dwell.gainWord / 32 - r) & 0x1FF, 9);  // B: gain reference
        w.put(n, 11);                                                    // nFFT
        for (int b = 0; b < kBins; ++b) {
            w.put(duty[b], 11);
            w.put(sum[b], 37);
            w.put(static_cast<uint32_t>(max[b]) & 0x3FF, 10);
        }
        for (size_t k = 0; k < nRanges; ++k) {
            w.put(rangeDuty[k], 11);  // FFTs with the range over its threshold
            w.put(rangeSum[k], 37);   // their mean bin power, summed
            w.put(0, 16);             // reserved
        }
        done += n;
    }
    *numFft = total;
    return words;
}

std::vector<uint32_t> SceneRenderer::renderEvents(const SceneDwell& dwell) const {
    return DetectorRecords(scene_, dwell).events();
}

std::vector<uint32_t> SceneRenderer::renderPulses(const SceneDwell& dwell) const {
    return DetectorRecords(scene_, dwell).pulses();
}

std::vector<IqSample> SceneRenderer::renderIq(const SceneDwell& dwell, uint32_t first, uint32_t count) const {
    const double fs = dwell.spanHz;
    const double scale = 32767.0 / std::sqrt(std::pow(10.0, dwell.iqFullScaleDbm / 10.0));  // LSB per sqrt(mW)
    const double noiseRms = std::sqrt(std::pow(10.0, scene_.noiseDbmPerHz / 10.0) * fs / 2) * scale;
    const double lo = dwell.centreHz - fs / 2, hi = dwell.centreHz + fs / 2;
    Noise noise{scene_.seed ^ (dwell.startTick * 0xA0761D6478BD642Full) ^ first};
    auto gauss = [&] { return std::sqrt(-2 * std::log(1 - noise.uniform())) * std::cos(2 * M_PI * noise.uniform()); };
    std::vector<double> i(count), q(count);
    for (uint32_t k = 0; k < count; ++k) {
        i[k] = noiseRms * gauss();
        q[k] = noiseRms * gauss();
    }
    const double t0 = dwell.startTick / dwell.ticksPerSecond;
    for (const SceneEmitter& e : scene_.emitters) {
        double amp = std::sqrt(std::pow(10.0, e.powerDbm / 10.0)) * scale;
        double phase = 2 * M_PI * noise.uniform(), jitter = 0;
        const bool spread = e.modulation != SceneEmitter::Modulation::Cw && e.bandwidthHz > 0;
        double fMin = e.frequencyHz, fMax = e.frequencyHz;  // every frequency the emitter may take
        for (double h : e.hopsHz) {
            fMin = std::min(fMin, h);
            fMax = std::max(fMax, h);
        }
        if (fMax + e.bandwidthHz / 2 < lo || fMin - e.bandwidthHz / 2 >= hi) {
            // Never in the band: only keep the noise sequence where the sample loop would leave it.
            if (spread)
                noise.skip(2 * ((uint64_t(count) + 15) / 16));
            continue;
        }
        for (uint32_t k = 0; k < count; ++k) {
            if (spread && k % 16 == 0) {  // modulated: a new frequency and phase within the band every 16 samples
                jitter = (noise.uniform() - 0.5) * e.bandwidthHz;
                phase = 2 * M_PI * noise.uniform();
            }
            double t = t0 + (first + k) / fs;
            if (!Scene::isOn(e, t))
                continue;
            double f = scene_.frequencyAt(e, t);
            if (f + e.bandwidthHz / 2 < lo || f - e.bandwidthHz / 2 >= hi)
                continue;
            f += jitter;
            double w = 2 * M_PI * (f - dwell.centreHz) * (first + k) / fs + phase;
            i[k] += amp * std::cos(w);
            q[k] += amp * std::sin(w);
        }
    }
    std::vector<IqSample> out(count);
    for (uint32_t k = 0; k < count; ++k)
        out[k] = {static_cast<int16_t>(std::clamp(std::lround(i[k]), -32768L, 32767L)),
                  static_cast<int16_t>(std::clamp(std::lround(q[k]), -32768L, 32767L))};
    return out;
}

}  // namespace platform
