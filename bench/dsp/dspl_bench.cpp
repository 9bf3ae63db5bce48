// Fixed-point FFT against single-precision FFTW at the same sizes, and the FIR decimator's
// throughput. The FFT benchmark times both transforms in one run and reports ours / FFTW's.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sensor/src/dsp/dsplfir.h"
#include "sensor/src/dsp/dsplippfft.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> randomSamples(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-16384, 16383);
    std::vector<int16_t> v(n);
    for (auto& s : v)
        s = static_cast<int16_t>(d(gen));
    return v;
}

// Each iteration runs a batch of our transforms, then a batch of FFTW's, each timed as a whole;
// the benchmark's time is that of our batch, the counters give one transform of each and the ratio.
// Both transform in place from a fresh copy of the same input, so each pays the same copy.
void BM_FftVsFftw(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int batch = std::max(1, 65536 / n);

    std::vector<int16_t> twiddle(4 * static_cast<size_t>(n));
    std::vector<int16_t> swap(n);
    dspl_fft_t table{twiddle.data(), swap.data(), 0, 0};
    dspl_FftInit(&table, n);
    const auto srcRe = randomSamples(n, 1);
    const auto srcIm = randomSamples(n, 2);
    std::vector<int16_t> re(n), im(n);

    fftwf_complex* buf = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    std::vector<float> src(2 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        src[2 * i] = srcRe[i];
        src[2 * i + 1] = srcIm[i];
    }

    double ours = 0.0;
    double theirs = 0.0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int b = 0; b < batch; ++b) {
            std::memcpy(re.data(), srcRe.data(), n * sizeof(int16_t));
            std::memcpy(im.data(), srcIm.data(), n * sizeof(int16_t));
            dspl_Fft(re.data(), im.data(), n, &table);
            benchmark::DoNotOptimize(re.data());
            benchmark::DoNotOptimize(im.data());
        }
        auto t1 = Clock::now();
        for (int b = 0; b < batch; ++b) {
            std::memcpy(buf, src.data(), src.size() * sizeof(float));
            fftwf_execute(plan);
            benchmark::DoNotOptimize(buf);
        }
        auto t2 = Clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        ours += seconds;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(seconds);
    }
    const double transforms = static_cast<double>(state.iterations()) * batch;
    state.SetItemsProcessed(static_cast<int64_t>(transforms));
    state.counters["batch"] = batch;
    state.counters["ratio_to_fftw"] = theirs > 0.0 ? ours / theirs : 0.0;
    state.counters["ours_ns"] = ours * 1e9 / transforms;
    state.counters["fftw_ns"] = theirs * 1e9 / transforms;

    fftwf_destroy_plan(plan);
    fftwf_free(buf);
}
BENCHMARK(BM_FftVsFftw)->RangeMultiplier(2)->Range(64, 8192)->UseManualTime();

// Decimating low-pass over a dwell-sized block of complex samples, per decimation rate.
void BM_DecimateIQ(benchmark::State& state)
{
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const int32_t count = 16384;
    const auto in = randomSamples(2 * static_cast<size_t>(count), 3);
    std::vector<int16_t> out(2 * static_cast<size_t>(count));
    for (auto _ : state) {
        int32_t produced = dspl_DecimateIQ(out.data(), in.data(), count, rate << 23, 1);
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecimateIQ)->Arg(2)->Arg(4)->Arg(10)->Arg(20);

// Real-sample filter without decimation: every input makes one output.
void BM_FirDecimate16(benchmark::State& state)
{
    const int32_t count = 16384;
    const auto in = randomSamples(count, 4);
    std::vector<int16_t> out(count);
    for (auto _ : state) {
        int32_t produced = dspl_FirDecimate16(out.data(), 15, in.data(), count, dspl_FirCoef, 16, 1);
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirDecimate16);

}  // namespace
