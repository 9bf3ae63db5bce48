// Statistics records drawn from their distributions against a plain FFT-by-FFT simulation of
// the same scene: per kind of bin (noise, a fluctuating burst, weak and strong carriers, bins
// at full scale, bins crowded by bursts overlapping at random) the record figures agree in mean
// and spread.

#include "platform/card/SceneRenderer.h"

#include "platform/card/EmitterSpectrum.h"
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace platform;

namespace {

constexpr int kBins = SceneRenderer::kBins;
constexpr int32_t kShift = 155;  // the noise floor a few chip units over zero
constexpr double kBinW = 20e6 / kBins;

// Reads fields most significant bit first across words.
class BitReader {
public:
    BitReader(const std::vector<uint32_t>& w, size_t at) : w_(w), bit_(at * 32) {}
    uint64_t get(int bits) {
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i, ++bit_)
            v = v << 1 | ((w_[bit_ / 32] >> (31 - bit_ % 32)) & 1);
        return v;
    }

private:
    const std::vector<uint32_t>& w_;
    size_t bit_;
};

struct BinFigures {
    double sumPerFft, dutyPerFft;
    int maxCode;
};
struct RangeFigures {
    uint32_t duty;
    uint64_t sum;
};
struct Record {
    uint32_t n;
    std::vector<BinFigures> bins;
    std::vector<RangeFigures> ranges;
};

std::vector<Record> decode(const std::vector<uint32_t>& words, size_t nRanges) {
    std::vector<Record> out;
    const size_t recWords = 466 + 2 * nRanges;
    EXPECT_EQ(words.size() % recWords, 0u);
    for (size_t at = 0; at + recWords <= words.size(); at += recWords) {
        BitReader r(words, at + 1);
        r.get(21);
        Record rec;
        rec.n = static_cast<uint32_t>(r.get(11));
        for (int b = 0; b < kBins; ++b) {
            const double duty = double(r.get(11)), sum = double(r.get(37));
            int max = static_cast<int>(r.get(10));
            max = max >= 512 ? max - 1024 : max;
            rec.bins.push_back({sum / rec.n, duty / rec.n, max});
        }
        for (size_t k = 0; k < nRanges; ++k) {
            const uint32_t duty = static_cast<uint32_t>(r.get(11));
            rec.ranges.push_back({duty, r.get(37)});
            r.get(16);
        }
        out.push_back(rec);
    }
    return out;
}

// Centre of bin b of a 20 MHz dwell at 2437 MHz, in MHz.
double binMhz(double b) { return (2437e6 + (b - 128) * kBinW) / 1e6; }

// Per-FFT simulation of FFTs first .. first + n - 1 of a dwell, as the chip would see them.
Record simulate(const Scene& scene, const SceneDwell& d, uint32_t first, uint32_t n, std::mt19937_64& gen) {
    std::exponential_distribution<double> expo;
    std::uniform_real_distribution<double> uni;
    const double edge0 = d.centreHz - (kBins / 2 + 0.5) * kBinW, fftS = 256 / d.spanHz;
    const double noise = std::pow(10.0, scene.noiseDbmPerHz / 10) * kBinW, scale = SceneRenderer::chipPower(0, d.levelShift);
    std::vector<double> sum(kBins), maxMw(kBins), duty(kBins);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = d.startTick / d.ticksPerSecond + (first + i + 0.5) * fftS;
        std::vector<double> signal(kBins);
        std::vector<char> cw(kBins);
        for (const SceneEmitter& e : scene.emitters) {
            if (!Scene::isOn(e, t))
                continue;
            const double p = std::pow(10.0, e.powerDbm / 10);
            const std::shared_ptr<const EmitterSpectrum> spectrum = EmitterSpectrum::of(e, d.spanHz);
            if (!spectrum) {  // a carrier
                const int b = static_cast<int>(std::floor((e.frequencyHz - edge0) / kBinW));
                signal[b] += p;
                cw[b] = 1;
                continue;
            }
            // Over the bins as its rendered signal's spectrum lies, skirts included as far as they reach.
            for (int b = 0; b < kBins; ++b) {
                const double lo = edge0 + b * kBinW - e.frequencyHz;
                signal[b] += p * spectrum->share(std::max(lo, spectrum->lowHz()), std::min(lo + kBinW, spectrum->highHz()));
            }
        }
        for (int b = 0; b < kBins; ++b) {
            const double mw = cw[b] ? noise * expo(gen) + signal[b] : (noise + signal[b]) * expo(gen);
            sum[b] += std::clamp(std::floor(mw * scale + uni(gen)), 0.0, double(SceneRenderer::kMaxSum));
            duty[b] += mw > 31.6 * noise;
            maxMw[b] = std::max(maxMw[b], mw);
        }
    }
    Record rec;
    rec.n = n;
    for (int b = 0; b < kBins; ++b) {
        const double level = 1280.0 * std::log10(maxMw[b]) + 32.0 * d.levelShift;
        rec.bins.push_back({sum[b] / n, duty[b] / n, static_cast<int>(std::clamp(std::lround(level / 64.0), -512L, 511L))});
    }
    return rec;
}

struct Moments {
    double n = 0, s = 0, s2 = 0;
    void add(double x) {
        ++n;
        s += x;
        s2 += x * x;
    }
    double mean() const { return s / n; }
    double var() const { return s2 / n - mean() * mean(); }
};

TEST(StatisticsRendererTest, RecordFiguresHaveTheDistributionOfFftByFftRendering) {
    const double noiseBin = -166 + 10 * std::log10(kBinW);
    char text[2048];
    // A burst 10 dB over the floor in each of its bins, on half the time; carriers 14.8 dB over the
    // floor (just under the detector's threshold) and far over it; a burst at full scale; four
    // bursts of unlike powers and periods over the same bins, which a record sees in many mixes.
    const double crowd = noiseBin + 10 * std::log10(500e3 / kBinW);
    std::snprintf(text, sizeof text,
                  "seed 21\nnoise -166\n"
                  "emitter burst freq=%.6f bw=3000 power=%.3f duty=50 period=1000 offset=77\n"
                  "emitter tone freq=%.6f power=%.3f\nemitter tone freq=%.6f power=%.3f\nemitter tone freq=%.6f power=%.3f\n"
                  "emitter tone freq=%.6f power=-70\nemitter tone freq=%.6f power=-70\n"
                  "emitter burst freq=%.6f bw=1000 power=-41 duty=50 period=700\n"
                  "emitter burst freq=%.6f bw=500 power=%.3f duty=30 period=310\n"
                  "emitter burst freq=%.6f bw=500 power=%.3f duty=45 period=470 offset=50\n"
                  "emitter burst freq=%.6f bw=500 power=%.3f duty=60 period=730 offset=20\n"
                  "emitter burst freq=%.6f bw=500 power=%.3f duty=40 period=1130 offset=300\n",
                  binMhz(60), noiseBin + 10 + 10 * std::log10(3e6 / kBinW), binMhz(150), noiseBin + 14.8, binMhz(160), noiseBin + 14.8,
                  binMhz(170), noiseBin + 14.8, binMhz(180), binMhz(190), binMhz(230), binMhz(90), crowd + 8, binMhz(90), crowd + 12,
                  binMhz(90.5), crowd + 16, binMhz(89.5), crowd + 21);
    const Scene scene = SceneParser::parse(text, "moments.scene");
    struct Class {
        const char* name;
        std::vector<int> bins;
    };
    const Class classes[] = {{"noise", {5, 20, 100, 120, 140, 200, 210, 245}},
                             {"burst", {50, 55, 60, 65, 70}},
                             {"weak carrier", {150, 160, 170}},
                             {"strong carrier", {180, 190}},
                             {"full scale", {228, 229, 230, 231}},
                             {"crowded", {88, 89, 90, 91, 92}}};
    std::mt19937_64 gen(5);
    constexpr size_t kClasses = std::size(classes);
    std::vector<Moments> sumR(kClasses), sumS(kClasses), dutyR(kClasses), dutyS(kClasses), maxR(kClasses), maxS(kClasses);
    // Every record of the dwell: each power a bin sees is shared out among several of them.
    for (int dwell = 0; dwell < 40; ++dwell) {
        SceneDwell d;
        d.levelShift = kShift;
        d.fftsPerRecord = 128;
        d.startTick = 40000000 + 1234567ull * dwell;
        uint32_t numFft = 0, first = 0;
        const std::vector<Record> records = decode(SceneRenderer(scene).renderStatistics(d, &numFft), 0);
        ASSERT_GE(records.size(), 6u);
        for (const Record& rendered : records) {
            const Record simulated = simulate(scene, d, first, rendered.n, gen);
            first += rendered.n;
            for (size_t c = 0; c < kClasses; ++c) {
                for (int b : classes[c].bins) {
                    sumR[c].add(rendered.bins[b].sumPerFft);
                    sumS[c].add(simulated.bins[b].sumPerFft);
                    dutyR[c].add(rendered.bins[b].dutyPerFft);
                    dutyS[c].add(simulated.bins[b].dutyPerFft);
                    maxR[c].add(rendered.bins[b].maxCode);
                    maxS[c].add(simulated.bins[b].maxCode);
                }
            }
        }
        EXPECT_EQ(first, numFft);
    }
    for (size_t c = 0; c < kClasses; ++c) {
        SCOPED_TRACE(classes[c].name);
        auto close = [](const Moments& a, const Moments& b, double floor) {
            const double se = std::sqrt(a.var() / a.n + b.var() / b.n);
            EXPECT_NEAR(a.mean(), b.mean(), 5 * se + floor);
        };
        close(sumR[c], sumS[c], 1e-3 * sumS[c].mean());
        close(dutyR[c], dutyS[c], 1e-4);
        close(maxR[c], maxS[c], 0.05);
        // The spread of the sums: the gamma, the rounding and the on-times together; and of the
        // largest powers, the tail the detectors read.
        EXPECT_NEAR(std::sqrt(sumR[c].var()), std::sqrt(sumS[c].var()), 0.2 * std::sqrt(sumS[c].var()) + 1e-3);
        EXPECT_NEAR(std::sqrt(maxR[c].var()), std::sqrt(maxS[c].var()), 0.15 * std::sqrt(maxS[c].var()) + 0.05);
    }
    // The burst and the weak carriers cross the detector now and then, not always or never.
    EXPECT_GT(dutyS[1].mean(), 0.01);
    EXPECT_LT(dutyS[2].mean(), 0.9);
}

TEST(StatisticsRendererTest, RangesCountTheirFftsAndStayWithinTheirBins) {
    Scene scene = SceneParser::parse("seed 3\nnoise -166\nemitter tone freq=" + std::to_string(binMhz(100)) +
                                         " power=-60\nemitter burst freq=" + std::to_string(binMhz(40)) +
                                         " bw=1500 power=-75 duty=30 period=1000\n",
                                     "ranges.scene");
    SceneDwell d;
    d.levelShift = kShift;
    d.ranges = {{100, 100, -90}, {99, 101, -100}, {36, 44, -100}, {200, 220, -100}};
    for (int dwell = 0; dwell < 5; ++dwell) {
        d.startTick = 80000000 + 777777ull * dwell;
        uint32_t numFft = 0;
        const std::vector<Record> recs = decode(SceneRenderer(scene).renderStatistics(d, &numFft), d.ranges.size());
        ASSERT_FALSE(recs.empty());
        for (const Record& r : recs) {
            for (size_t k = 0; k < d.ranges.size(); ++k) {
                double bins = 0;
                for (int b = d.ranges[k].firstBin; b <= d.ranges[k].lastBin; ++b)
                    bins += r.bins[b].sumPerFft * r.n;
                // Summed means of the FFTs over the threshold never exceed the bins' own mean.
                EXPECT_LE(double(r.ranges[k].sum), std::floor(bins / (d.ranges[k].lastBin - d.ranges[k].firstBin + 1))) << k;
                EXPECT_LE(r.ranges[k].duty, r.n);
            }
            EXPECT_EQ(r.ranges[0].duty, r.n);  // the carrier is always over
            EXPECT_NEAR(double(r.ranges[0].sum), r.bins[100].sumPerFft * r.n, 0.01 * r.bins[100].sumPerFft * r.n);
            EXPECT_EQ(r.ranges[1].duty, r.n);
            EXPECT_EQ(r.ranges[3].duty, 0u);  // noise alone never
        }
        // The burst's range is over while the burst is on, about 30 % of the dwell.
        uint32_t over = 0, all = 0;
        for (const Record& r : recs) {
            over += r.ranges[2].duty;
            all += r.n;
        }
        EXPECT_NEAR(double(over) / all, 0.3, 0.03);
    }
}

TEST(StatisticsRendererTest, ADwellsTotalsDoNotDependOnHowItIsCutIntoRecords) {
    // A wide signal 20 dB over the floor on all along, and bursts over part of it that give its
    // bins many power mixes a record.
    char text[512];
    std::snprintf(text, sizeof text,
                  "seed 17\nnoise -166\nemitter burst freq=%.6f bw=4000 power=%.3f\n"
                  "emitter burst freq=%.6f bw=1000 power=%.3f duty=30 period=310\n"
                  "emitter burst freq=%.6f bw=1000 power=%.3f duty=55 period=470 offset=40\n",
                  binMhz(100), -166 + 10 * std::log10(4e6) + 20, binMhz(95), -166 + 10 * std::log10(1e6) + 15, binMhz(105),
                  -166 + 10 * std::log10(1e6) + 25);
    const Scene scene = SceneParser::parse(text, "cuts.scene");
    auto totals = [&](uint64_t startTick, uint32_t perRecord) {
        SceneDwell d;
        d.levelShift = kShift;
        d.startTick = startTick;
        d.fftsPerRecord = perRecord;
        uint32_t numFft = 0;
        std::vector<double> sum(kBins);
        for (const Record& r : decode(SceneRenderer(scene).renderStatistics(d, &numFft), 0))
            for (int b = 0; b < kBins; ++b)
                sum[b] += r.bins[b].sumPerFft * r.n;
        return sum;
    };
    const std::vector<double> whole = totals(60000000, 2047), other = totals(60400000, 2047);
    for (const uint32_t perRecord : {8u, 61u, 512u}) {
        SCOPED_TRACE(perRecord);
        const std::vector<double> cut = totals(60000000, perRecord);
        for (int b = 80; b <= 120; b += 4) {
            // Only each record's rounding differs; another dwell's sums differ by far more.
            EXPECT_NEAR(cut[b], whole[b], 1e-3 * whole[b]) << b;
            EXPECT_GT(std::abs(other[b] - whole[b]), 3e-3 * whole[b]) << b;
        }
    }
}

TEST(StatisticsRendererTest, ADwellRendersTheSameEveryTimeAndAnotherStartDiffers) {
    const Scene scene = SceneParser::fromEnvironment();
    SceneDwell d;
    d.spanHz = 40e6;
    d.levelShift = kShift;
    d.startTick = 123456789;
    uint32_t n1 = 0, n2 = 0;
    const std::vector<uint32_t> a = SceneRenderer(scene).renderStatistics(d, &n1);
    EXPECT_EQ(a, SceneRenderer(scene).renderStatistics(d, &n2));
    EXPECT_EQ(n1, n2);
    d.startTick += 400000;
    EXPECT_NE(a, SceneRenderer(scene).renderStatistics(d, &n2));
}

}  // namespace
