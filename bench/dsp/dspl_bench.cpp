// Fixed-point FFT against single-precision FFTW at the same sizes, on each code path, and the FIR
// decimator's throughput. The FFT benchmark times both transforms in one run and reports ours / FFTW's.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "sensor/src/dsp/FftPlan.h"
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

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Each iteration runs a batch of our transforms, then a batch of FFTW's, each timed as a whole;
// the benchmark's time is that of our batch, the counters give one transform of each and the ratio
// of the two medians over the iterations (robust against a batch that another process delayed).
// The reference is FFTW's out-of-place single-precision plan, as fast as FFTW gets. Ours works in
// place and takes the same time whatever the samples are (integer arithmetic, no data-dependent
// branches), so it transforms its own output again rather than copying the input back each time.
// The second argument picks the code path (dspl::FftIsa); one the processor lacks is skipped.
void BM_FftVsFftw(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto isa = static_cast<dspl::FftIsa>(state.range(1));
    const int batch = std::max(1, 65536 / n);
    if (!dspl::FftPlan::supported(isa)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }

    std::vector<int16_t> twiddle(4 * static_cast<size_t>(n));
    std::vector<int16_t> swap(n);
    dspl_fft_t table{};
    table.Twiddle = twiddle.data();
    table.Swap = swap.data();
    dspl_FftInit(&table, n);
    table.Plan = std::make_shared<const dspl::FftPlan>(table.Twiddle, table.Swap, table.nSwap, n, isa);
    std::vector<int16_t> re = randomSamples(n, 1);
    std::vector<int16_t> im = randomSamples(n, 2);

    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    // Planning with FFTW_MEASURE overwrites the arrays: fill the input afterwards.
    for (int32_t i = 0; i < n; ++i) {
        in[i][0] = re[i];
        in[i][1] = im[i];
    }

    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int b = 0; b < batch; ++b) {
            dspl_Fft(re.data(), im.data(), n, &table);
            benchmark::DoNotOptimize(re.data());
            benchmark::DoNotOptimize(im.data());
        }
        auto t1 = Clock::now();
        for (int b = 0; b < batch; ++b) {
            fftwf_execute(plan);
            benchmark::DoNotOptimize(out);
        }
        auto t2 = Clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        ours.push_back(seconds);
        theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
    const double oursNs = median(ours) * 1e9 / batch;
    const double theirsNs = median(theirs) * 1e9 / batch;
    state.counters["batch"] = batch;
    state.counters["ratio_to_fftw"] = theirsNs > 0.0 ? oursNs / theirsNs : 0.0;
    state.counters["ours_ns"] = oursNs;
    state.counters["fftw_ns"] = theirsNs;

    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftVsFftw)
    ->ArgNames({"n", "isa"})
    ->ArgsProduct({benchmark::CreateRange(64, 8192, 2),
                   {static_cast<int64_t>(dspl::FftIsa::Avx2), static_cast<int64_t>(dspl::FftIsa::Sse41),
                    static_cast<int64_t>(dspl::FftIsa::Portable)}})
    ->UseManualTime();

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
