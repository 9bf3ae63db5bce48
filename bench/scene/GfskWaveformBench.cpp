// Rendering a Bluetooth packet's samples: the phasor recurrence the card uses beside the
// per-sample sine and cosine it replaced (same packet bits, same run). The reference's largest
// difference from the card's samples is reported as max_diff (in units of the amplitude).

#include "platform/card/GfskWaveform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using platform::GfskWaveform;

// Renders one slot of frequency-shifted bits in two ways and compares both speed and samples.
// slot() clears the buffers and calls a lambda block by block, which hides whether add() or
// render() does the work. Both take their bits from the same base class, so equal constructor
// arguments give equal packets. startRun() has to come before the first block of each slot. The
// timed loops use amplitude 1000, while the comparisons use 1 so that the difference is relative.
constexpr uint32_t kBlock = 4096;  // the renderer's block

// The card's packet bits with the former rendering: the frequency path and the carrier's phase
// worked out with sin/cos at every sample.
class PerSampleTrig : public GfskWaveform {
public:
    // Keeps its own copy of fs for the phase sums; bit rate and deviation stay at the base class's
    // constants.
    PerSampleTrig(double fs, uint32_t lap, uint64_t seed) : GfskWaveform(fs, lap, seed), fs_(fs) {}
    // Random bits at another rate (a DECT-like 576 kbit/s: no whole number of samples a bit).
    PerSampleTrig(double fs, double bitRate, double deviationHz, uint64_t seed)
        : GfskWaveform(fs, bitRate, deviationHz, seed), fs_(fs), bitRate_(bitRate), deviationHz_(deviationHz) {}

    // Adds to i and q. The samples must not lie before the run's start, because frequency() turns
    // its index into an unsigned bit number.
    void render(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
        const int64_t from = static_cast<int64_t>(index0 + first);
        // A block that does not follow the last one has its phase summed again from the run's
        // start, at a cost that grows with the distance. In the timed loops a new pass starts at 0
        // while phaseAt_ is at the slot's end, so the phase is reset and the sum is empty.
        if (phaseAt_ != from) {
            phase_ = 0;
            for (int64_t n = runStart_; n < from; ++n)
                phase_ += 2 * M_PI * (offsetHz + frequency(n - runStart_)) / fs_;
        }
        for (uint32_t k = first; k < end; ++k) {
            i[k] += amplitude * std::cos(phase_);
            q[k] += amplitude * std::sin(phase_);
            phase_ += 2 * M_PI * (offsetHz + frequency(static_cast<int64_t>(index0 + k) - runStart_)) / fs_;
        }
        phase_ = std::fmod(phase_, 2 * M_PI);
        phaseAt_ = static_cast<int64_t>(index0 + end);
    }

private:
    // Gives the offset from the carrier in Hz at sample n of the run. Near a bit edge it follows a
    // sine from one level to the next; between equal bits it stays level.
    double frequency(int64_t n) const {
        const double u = double(n) / (fs_ / bitRate_);
        const uint64_t k = static_cast<uint64_t>(u);
        const double frac = u - double(k);
        auto level = [&](uint64_t b) { return bit(b) ? 1.0 : -1.0; };
        double f;
        // The first half of a bit finishes the swing from the bit before. Going from -1 to +1,
        // frac = 0 gives w = 0.5 and f = 0, frac = 0.25 gives w = 0.854 and f = 0.707, and at 0.5
        // the full level is reached. The first bit has no predecessor and uses its own level.
        if (frac < 0.5) {
            const double prev = k ? level(k - 1) : level(k);
            const double w = 0.5 + 0.5 * std::sin(M_PI * frac);
            f = prev + (level(k) - prev) * w;
        } else {
            // The mirror image: the swing to the next bit begins at mid-bit and is halfway at the
            // edge, where the next bit's first half takes over without a jump.
            const double next = level(k + 1);
            const double w = 0.5 + 0.5 * std::sin(M_PI * (1.0 - frac));
            f = next + (level(k) - next) * w;
        }
        return f * deviationHz_;
    }

    double fs_;
    double bitRate_ = kBitRate, deviationHz_ = kDeviationHz;
    // The index that phase_ is valid for. The start value matches no real sample, so the first
    // render() sets the phase.
    int64_t phaseAt_ = INT64_MIN;
    double phase_ = 0;
};

// One 625 us slot's packet rendered block by block, as the renderer asks for it.
template <class Render>
void slot(double fs, std::vector<double>& i, std::vector<double>& q, Render&& render) {
    // About 12500 samples at 20 MHz: three full blocks and a short one of about 212.
    const auto samples = static_cast<uint32_t>(625e-6 * fs);
    i.assign(samples, 0.0);
    q.assign(samples, 0.0);
    for (uint32_t b = 0; b < samples; b += kBlock)
        render(i.data() + b, q.data() + b, std::min(kBlock, samples - b), b);
}

double maxDiff(double fs) {
    // Fresh objects with equal arguments, so the timed waveform's state plays no part in the
    // comparison.
    GfskWaveform card(fs, 0x9E8B33, 7);
    PerSampleTrig ref(fs, 0x9E8B33, 7);
    card.startRun(0);
    ref.startRun(0);
    std::vector<double> ci, cq, ri, rq;
    slot(fs, ci, cq, [&](double* i, double* q, uint32_t n, uint64_t at) { card.add(i, q, 0, n, at, 3.25e6, 1.0); });
    slot(fs, ri, rq, [&](double* i, double* q, uint32_t n, uint64_t at) { ref.render(i, q, 0, n, at, 3.25e6, 1.0); });
    double d = 0;
    for (size_t k = 0; k < ci.size(); ++k)
        d = std::max({d, std::fabs(ci[k] - ri[k]), std::fabs(cq[k] - rq[k])});
    return d;
}

void BM_GfskPhasorRecurrence(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    GfskWaveform w(fs, 0x9E8B33, 7);
    std::vector<double> i, q;
    for (auto _ : state) {
        w.startRun(0);
        slot(fs, i, q, [&](double* bi, double* bq, uint32_t n, uint64_t at) { w.add(bi, bq, 0, n, at, 3.25e6, 1000.0); });
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
    state.counters["max_diff"] = maxDiff(fs);
}

void BM_GfskPerSampleTrigReference(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    PerSampleTrig w(fs, 0x9E8B33, 7);
    std::vector<double> i, q;
    for (auto _ : state) {
        w.startRun(0);
        slot(fs, i, q, [&](double* bi, double* bq, uint32_t n, uint64_t at) { w.render(bi, bq, 0, n, at, 3.25e6, 1000.0); });
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
}

// The same at a bit rate without a whole number of samples a bit (edge swings worked out per sample).
class OtherRate : public GfskWaveform {
public:
    // The constants are static, so they can be handed to the base class before this object's own
    // part exists.
    OtherRate(double fs, uint64_t seed) : GfskWaveform(fs, kOtherRate, kOtherDeviation, seed) {}
    static constexpr double kOtherRate = 576e3, kOtherDeviation = 288e3;
};

void BM_GfskOtherRatePhasorRecurrence(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    OtherRate w(fs, 7);
    std::vector<double> i, q;
    for (auto _ : state) {
        w.startRun(0);
        slot(fs, i, q, [&](double* bi, double* bq, uint32_t n, uint64_t at) { w.add(bi, bq, 0, n, at, 3.25e6, 1000.0); });
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
    OtherRate card(fs, 7);
    PerSampleTrig ref(fs, OtherRate::kOtherRate, OtherRate::kOtherDeviation, 7);
    card.startRun(0);
    ref.startRun(0);
    std::vector<double> ci, cq, ri, rq;
    slot(fs, ci, cq, [&](double* bi, double* bq, uint32_t n, uint64_t at) { card.add(bi, bq, 0, n, at, 3.25e6, 1.0); });
    slot(fs, ri, rq, [&](double* bi, double* bq, uint32_t n, uint64_t at) { ref.render(bi, bq, 0, n, at, 3.25e6, 1.0); });
    double d = 0;
    for (size_t k = 0; k < ci.size(); ++k)
        d = std::max({d, std::fabs(ci[k] - ri[k]), std::fabs(cq[k] - rq[k])});
    state.counters["max_diff"] = d;
}

void BM_GfskOtherRatePerSampleTrigReference(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    PerSampleTrig w(fs, OtherRate::kOtherRate, OtherRate::kOtherDeviation, 7);
    std::vector<double> i, q;
    for (auto _ : state) {
        w.startRun(0);
        slot(fs, i, q, [&](double* bi, double* bq, uint32_t n, uint64_t at) { w.render(bi, bq, 0, n, at, 3.25e6, 1000.0); });
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
}

BENCHMARK(BM_GfskPhasorRecurrence)->Arg(20)->Arg(40);
BENCHMARK(BM_GfskPerSampleTrigReference)->Arg(20)->Arg(40);
// At 20 MHz a bit lasts 20e6 / 576e3 = 34.72 samples, so bit edges fall between samples.
BENCHMARK(BM_GfskOtherRatePhasorRecurrence)->Arg(20);
BENCHMARK(BM_GfskOtherRatePerSampleTrigReference)->Arg(20);

}  // namespace
