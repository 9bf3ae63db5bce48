/*
 * Tests the 16-bit in-place FFT, its tables and its swap list. A record with twiddles and swap
 * pairs is set up for one size and then only read by the transforms. Results are compared bit for
 * bit with PlainFft and, within a few units, with a double-precision FFTW transform. Since
 * dspl_Fft overwrites its samples, the tests copy them or compute the reference first. Outputs are
 * scaled by 1/N, and the error bounds grow with log2(N).
 */
#include "sensor/src/dsp/dsplippfft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "sensor/src/dsp/tests/FftTestSupport.h"

namespace {

using dspl_test::FftTable;
using dspl_test::PlainFft;

int32_t log2Of(int32_t n)
{
    // Finds the smallest k with 2^k >= n, which is the exact logarithm for the powers of two used
    // here and 0 for n = 1.
    int32_t k = 0;
    while ((1 << k) < n)
        ++k;
    return k;
}

// Forward DFT of the same samples in double precision, scaled by 1/N.
std::vector<std::complex<double>> reference(const std::vector<int16_t>& re, const std::vector<int16_t>& im)
{
    const int n = static_cast<int>(re.size());
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    // The input is filled after planning. FFTW_ESTIMATE leaves the arrays alone, but a measuring
    // flag would overwrite them, so this order holds for either.
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        in[i][0] = re[i];
        in[i][1] = im[i];
    }
    fftw_execute(plan);
    std::vector<std::complex<double>> result(n);
    // FFTW leaves its sums unscaled; dividing by n matches the scaling of dspl_Fft.
    for (int i = 0; i < n; ++i)
        result[i] = {out[i][0] / n, out[i][1] / n};
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return result;
}

// Largest difference of one component between our transform and the reference.
double worstError(std::vector<int16_t> re, std::vector<int16_t> im, const FftTable& table)
{
    // The reference has to be taken first, because dspl_Fft replaces re and im. Both vectors are
    // passed by value, so the caller's samples stay as they were.
    auto ref = reference(re, im);
    dspl_Fft(re.data(), im.data(), static_cast<int32_t>(re.size()), &table.rec);
    double worst = 0.0;
    for (size_t k = 0; k < re.size(); ++k) {
        worst = std::max(worst, std::fabs(re[k] - ref[k].real()));
        worst = std::max(worst, std::fabs(im[k] - ref[k].imag()));
    }
    return worst;
}

std::vector<int32_t> supportedSizes()
{
    std::vector<int32_t> sizes;
    for (int32_t n = 2; n <= MAX_FFT_SIZE; n *= 2)
        sizes.push_back(n);
    return sizes;
}

TEST(DsplFft, BitReverse)
{
    EXPECT_EQ(dspl_BitReverse(1, 3), 4);
    EXPECT_EQ(dspl_BitReverse(6, 3), 3);
    // Reversal works within the given width: bit 0 in 13 bits moves to bit 12, which is 4096. A
    // width of zero or less gives 0.
    EXPECT_EQ(dspl_BitReverse(1, 13), 4096);
    EXPECT_EQ(dspl_BitReverse(0x1FFE, 13), 0x0FFF);
    EXPECT_EQ(dspl_BitReverse(5, 0), 0);
    EXPECT_EQ(dspl_BitReverse(5, -2), 0);
}

TEST(DsplFft, SizesBelowTwoLeaveTheSamples)
{
    for (int32_t n : {1, 0}) {
        int16_t twiddle[4] = {};
        int16_t swap[2] = {};
        dspl_fft_t rec{};
        rec.Twiddle = twiddle;
        rec.Swap = swap;
        // Starting both fields at -1 shows that dspl_FftInit writes them even when there is
        // nothing to prepare.
        rec.nSwap = -1;
        rec.N = -1;
        dspl_FftInit(&rec, n);
        EXPECT_EQ(rec.nSwap, 0);
        EXPECT_EQ(rec.N, n);
        int16_t re[1] = {1234}, im[1] = {-5};
        dspl_Fft(re, im, n, &rec);
        EXPECT_EQ(re[0], 1234);
        EXPECT_EQ(im[0], -5);
    }
}

TEST(DsplFft, SwapLists)
{
    FftTable t8(8);
    ASSERT_EQ(t8.rec.nSwap, 2);
    // For 8 points, 1 (001) pairs with 4 (100) and 3 (011) with 6 (110); 0, 2, 5 and 7 read the
    // same both ways and are left out.
    EXPECT_EQ(std::vector<int16_t>(t8.swap.begin(), t8.swap.begin() + 4), (std::vector<int16_t>{1, 4, 3, 6}));

    FftTable t16(16);
    ASSERT_EQ(t16.rec.nSwap, 6);
    EXPECT_EQ(std::vector<int16_t>(t16.swap.begin(), t16.swap.begin() + 12),
              (std::vector<int16_t>{1, 8, 2, 4, 3, 12, 5, 10, 7, 14, 11, 13}));

    // Every size: (2^n - 2^ceil(n/2)) / 2 pairs, each index once, each pair a bit reversal.
    for (int32_t n : supportedSizes()) {
        FftTable t(n);
        const int32_t bits = log2Of(n);
        EXPECT_EQ(t.rec.N, n);
        // An index that reads the same reversed is fixed by the first ceil(bits / 2) of its binary
        // digits. For n = 16 there are 4 such indexes, which leaves 12 others, or 6 pairs.
        EXPECT_EQ(t.rec.nSwap, (n - (1 << ((bits + 1) / 2))) / 2) << n;
        std::vector<int> seen(n, 0);
        for (int32_t p = 0; p < t.rec.nSwap; ++p) {
            int16_t i = t.swap[2 * p];
            int16_t r = t.swap[2 * p + 1];
            // Listing a pair only with i < r matters: if it appeared in both orders, the second
            // swap would undo the first.
            EXPECT_LT(i, r);
            EXPECT_EQ(dspl_BitReverse(i, bits), r);
            ++seen[i];
            ++seen[r];
        }
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(seen[i], dspl_BitReverse(i, bits) == i ? 0 : 1) << n << " " << i;
    }
}

TEST(DsplFft, BuiltInTablesAndTwiddles)
{
    const int16_t cos0[5] = {32767, 32767, 32767, 32767, 32766};
    const int16_t sin0[5] = {0, 50, 101, 151, 201};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dspl_FftCosTab[i], cos0[i]);
        EXPECT_EQ(dspl_FftSinTab[i], sin0[i]);
    }
    for (int i = 0; i < 4096; ++i) {
        double a = 2.0 * std::numbers::pi * i / 4096.0;
        ASSERT_EQ(dspl_FftCosTab[i], std::lround(32767.0 * std::cos(a))) << i;
        ASSERT_EQ(dspl_FftSinTab[i], std::lround(32767.0 * std::sin(a))) << i;
    }

    // 4 to 4096 points read the tables at i * 4096 / N: 4096 takes every entry.
    for (int32_t n = 4; n <= 4096; n *= 2) {
        FftTable t(n);
        const int32_t d = 4096 / n;
        for (int32_t i = 0; i < n; ++i) {
            // Four values belong to one index, in the order sin, cos, cos, -sin.
            ASSERT_EQ(t.twiddle[4 * i + 0], dspl_FftSinTab[i * d]) << n << " " << i;
            ASSERT_EQ(t.twiddle[4 * i + 1], dspl_FftCosTab[i * d]);
            ASSERT_EQ(t.twiddle[4 * i + 2], dspl_FftCosTab[i * d]);
            ASSERT_EQ(t.twiddle[4 * i + 3], -dspl_FftSinTab[i * d]);
        }
    }

    // 2 and 8192 points compute theirs, truncated toward zero.
    for (int32_t n : {2, 8192}) {
        FftTable t(n);
        for (int32_t i = 0; i < n; ++i) {
            double a = 2.0 * std::numbers::pi * i / n;
            // One unit of slack allows for a single-precision angle, which can push a value across
            // a whole number before truncation.
            ASSERT_NEAR(t.twiddle[4 * i + 0], std::trunc(32767.0 * std::sin(a)), 1.0) << n << " " << i;
            ASSERT_NEAR(t.twiddle[4 * i + 1], std::trunc(32767.0 * std::cos(a)), 1.0) << n << " " << i;
            ASSERT_EQ(t.twiddle[4 * i + 2], t.twiddle[4 * i + 1]);
            ASSERT_EQ(t.twiddle[4 * i + 3], -t.twiddle[4 * i + 0]);
        }
    }
    FftTable t2(2);
    EXPECT_EQ(t2.twiddle[4 + 1], -32767);  // cos(pi)
    EXPECT_EQ(t2.twiddle[4 + 0], 0);       // sin of single-precision pi, truncated
}

TEST(DsplFft, EqualsThePlainTransformBitForBit)
{
    std::mt19937 gen(4242);
    // Full scale: the rare overflow of a rotated full-magnitude value must wrap the same way.
    std::uniform_int_distribution<int> sample(-32768, 32767);
    PlainFft plain;
    for (int32_t n : supportedSizes()) {
        FftTable table(n);
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<int16_t> re(n), im(n);
            for (int32_t i = 0; i < n; ++i) {
                re[i] = static_cast<int16_t>(sample(gen));
                im[i] = static_cast<int16_t>(trial == 3 ? 0 : sample(gen));
            }
            auto pre = re, pim = im;
            // Both transforms use the same table, so a difference comes from the arithmetic or the
            // order of steps, not from the twiddles.
            plain.run(pre.data(), pim.data(), table);
            dspl_Fft(re.data(), im.data(), n, &table.rec);
            ASSERT_EQ(re, pre) << "N=" << n;
            ASSERT_EQ(im, pim) << "N=" << n;
        }
    }
}

TEST(DsplFft, RandomInputsMatchTheReference)
{
    std::mt19937 gen(12345);
    // Half scale keeps clear of the one overflow the transform allows (rotating a full-scale value).
    std::uniform_int_distribution<int> sample(-16384, 16383);
    for (int32_t n : supportedSizes()) {
        FftTable table(n);
        for (int trial = 0; trial < 3; ++trial) {
            std::vector<int16_t> re(n), im(n);
            for (int32_t i = 0; i < n; ++i) {
                re[i] = static_cast<int16_t>(sample(gen));
                im[i] = static_cast<int16_t>(sample(gen));
            }
            // The bound grows by one unit per doubling of N: 2 units for N = 2 and 14 for N =
            // 8192.
            EXPECT_LE(worstError(re, im, table), log2Of(n) + 1) << "N=" << n;
        }
    }
}

TEST(DsplFft, TonesMatchTheReferenceAndLandInTheirBin)
{
    std::mt19937 gen(777);
    for (int32_t n : supportedSizes()) {
        FftTable table(n);
        std::uniform_int_distribution<int32_t> bin(0, n - 1);
        // The edges, the middle and two random bins are tried. For small n some of them coincide,
        // which only repeats a case.
        for (int32_t m : {int32_t{0}, int32_t{1}, n / 2, n - 1, bin(gen), bin(gen)}) {
            // A complex tone has constant magnitude, so 32000 leaves room for its rotated values
            // below 32767.
            const double amplitude = 32000.0;
            std::vector<int16_t> re(n), im(n);
            for (int32_t j = 0; j < n; ++j) {
                // Reducing j * m modulo n keeps the angle within one turn, so the argument of the
                // cosine stays accurate for large products.
                double a = 2.0 * std::numbers::pi * (static_cast<int64_t>(j) * m % n) / n;
                re[j] = static_cast<int16_t>(std::lround(amplitude * std::cos(a)));
                im[j] = static_cast<int16_t>(std::lround(amplitude * std::sin(a)));
            }
            // worstError works on copies, so re and im still hold the tone for the transform
            // below.
            EXPECT_LE(worstError(re, im, table), log2Of(n) + 1) << "N=" << n << " m=" << m;

            // Positive frequencies at low indexes: all the power in bin m.
            dspl_Fft(re.data(), im.data(), n, &table.rec);
            EXPECT_NEAR(re[m], amplitude, log2Of(n) + 2) << "N=" << n << " m=" << m;
            EXPECT_NEAR(im[m], 0.0, log2Of(n) + 2);
            for (int32_t k = 0; k < n; ++k) {
                if (k != m) {
                    ASSERT_LE(std::abs(re[k]), log2Of(n) + 2) << "N=" << n << " m=" << m << " k=" << k;
                    ASSERT_LE(std::abs(im[k]), log2Of(n) + 2);
                }
            }
        }
    }
}

TEST(DsplFft, ImpulseAndConstant)
{
    for (int32_t n : supportedSizes()) {
        FftTable table(n);
        std::vector<int16_t> re(n, 0), im(n, 0);
        re[0] = 32767;
        dspl_Fft(re.data(), im.data(), n, &table.rec);
        for (int32_t k = 0; k < n; ++k) {
            // An impulse spreads evenly over the bins. Halving log2(N) times drops the fraction:
            // 32767 gives 4095 for N = 8 and 3 for N = 8192.
            ASSERT_EQ(re[k], 32767 >> log2Of(n)) << n << " " << k;
            ASSERT_EQ(im[k], 0);
        }

        const int16_t v = -12345;
        std::fill(re.begin(), re.end(), v);
        std::fill(im.begin(), im.end(), 0);
        dspl_Fft(re.data(), im.data(), n, &table.rec);
        EXPECT_EQ(re[0], v) << n;  // halved sums of equal values are exact
        EXPECT_EQ(im[0], 0);
        for (int32_t k = 1; k < n; ++k) {
            ASSERT_EQ(re[k], 0) << n << " " << k;
            ASSERT_EQ(im[k], 0);
        }
    }
}

TEST(DsplFft, RecordIsOnlyRead)
{
    FftTable table(256);
    const auto twiddle = table.twiddle;
    const auto swap = table.swap;
    std::vector<int16_t> re(256), im(256);
    for (int i = 0; i < 256; ++i) {
        re[i] = static_cast<int16_t>(i * 97);
        im[i] = static_cast<int16_t>(-i * 31);
    }
    auto re2 = re, im2 = im;
    dspl_Fft(re.data(), im.data(), 256, &table.rec);
    dspl_Fft(re2.data(), im2.data(), 256, &table.rec);
    EXPECT_EQ(re, re2);
    EXPECT_EQ(im, im2);
    EXPECT_EQ(table.twiddle, twiddle);
    EXPECT_EQ(table.swap, swap);
}

TEST(DsplFft, OtherPassFormsComputeTheSameTransform)
{
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> sample(-16384, 16383);
    for (int32_t n : {4, 64, 1024}) {
        FftTable table(n);
        std::vector<int16_t> re(n), im(n);
        for (int32_t i = 0; i < n; ++i) {
            re[i] = static_cast<int16_t>(sample(gen));
            im[i] = static_cast<int16_t>(sample(gen));
        }
        auto ref = reference(re, im);
        for (auto passForm : {&dspl_FftPassRound, &dspl_FftPassTrunc}) {
            auto r = re, i = im;
            passForm(r.data(), i.data(), n, 1, &table.rec);
            // The pass functions leave their output in bit-reversed order, so the swaps from the
            // record are applied here before the bins can be compared.
            for (int32_t p = 0; p < table.rec.nSwap; ++p) {
                std::swap(r[table.swap[2 * p]], r[table.swap[2 * p + 1]]);
                std::swap(i[table.swap[2 * p]], i[table.swap[2 * p + 1]]);
            }
            for (int32_t k = 0; k < n; ++k) {
                ASSERT_NEAR(r[k], ref[k].real(), log2Of(n) + 1) << n << " " << k;
                ASSERT_NEAR(i[k], ref[k].imag(), log2Of(n) + 1) << n << " " << k;
            }
        }
        // A record smaller than n * stride has no twiddles for the pass: the samples stay.
        auto r = re, i = im;
        // With stride 2 the pass would need a record of 2 * n points, twice what this one has.
        dspl_FftPassTrunc(r.data(), i.data(), n, 2, &table.rec);
        EXPECT_EQ(r, re);
        EXPECT_EQ(i, im);
    }
}

// A record filled without its plan (by hand, or called with another size than its plan's) works
// from its arrays alone and gives the same values.
TEST(DsplFft, RecordWithoutPlanGivesTheSameValues)
{
    std::mt19937 gen(31);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (int32_t n : {8, 64, 1024}) {
        FftTable table(n);
        ASSERT_NE(table.rec.Plan, nullptr);
        // The bare record shares both arrays with table.rec and differs only in its null plan. It
        // owns nothing, so table has to outlive it.
        dspl_fft_t bare{table.rec.Twiddle, table.rec.Swap, table.rec.nSwap, table.rec.N, nullptr};
        std::vector<int16_t> re(n), im(n);
        for (int32_t k = 0; k < n; ++k) {
            re[k] = static_cast<int16_t>(sample(gen));
            im[k] = static_cast<int16_t>(sample(gen));
        }
        auto re2 = re, im2 = im;
        dspl_Fft(re.data(), im.data(), n, &table.rec);
        dspl_Fft(re2.data(), im2.data(), n, &bare);
        EXPECT_EQ(re, re2) << n;
        EXPECT_EQ(im, im2) << n;
    }
}

// Transforms keep nothing outside their samples and the record: two threads transforming at once,
// on one shared record and on records of another size, get what each gets alone.
TEST(DsplFft, TransformsRunAtOnceOnTwoThreads)
{
    FftTable shared(1024);
    FftTable small(64);
    FftTable large(4096);
    struct Job {
        // A job only points to its table, so shared, small and large must live until both threads
        // are done.
        const FftTable* table;
        std::vector<int16_t> re, im, wantRe, wantIm;
    };
    auto makeJob = [](const FftTable& table, uint32_t seed) {
        const int32_t n = table.rec.N;
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        Job job{&table, std::vector<int16_t>(n), std::vector<int16_t>(n), {}, {}};
        for (int32_t k = 0; k < n; ++k) {
            job.re[k] = static_cast<int16_t>(sample(gen));
            job.im[k] = static_cast<int16_t>(sample(gen));
        }
        job.wantRe = job.re;
        job.wantIm = job.im;
        // The expected results are computed before the second thread exists, so they show what a
        // transform gives when it runs alone.
        dspl_Fft(job.wantRe.data(), job.wantIm.data(), n, &table.rec);
        return job;
    };
    // Each thread alternates its sizes, so the other thread's transforms overlap every size.
    std::vector<Job> jobs[2] = {{makeJob(shared, 1), makeJob(small, 2)}, {makeJob(shared, 3), makeJob(large, 4)}};

    std::atomic<int> ready{0};
    std::atomic<int> mismatches[2] = {0, 0};
    auto work = [&](int t) {
        // Start together (or after a second at most), so the transforms overlap.
        ready.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (ready.load() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        for (int round = 0; round < 300; ++round) {
            for (const Job& job : jobs[t]) {
                const int32_t n = job.table->rec.N;
                // Fresh copies are needed in each round, because the transform works in place and
                // the job's samples serve all 300 rounds.
                std::vector<int16_t> re = job.re, im = job.im;
                dspl_Fft(re.data(), im.data(), n, &job.table->rec);
                if (re != job.wantRe || im != job.wantIm)
                    mismatches[t].fetch_add(1);
            }
        }
    };
    std::thread other(work, 1);
    // The calling thread acts as worker 0. The join has to come before the counters are read and
    // before the locals that the lambda captured by reference go out of scope.
    work(0);
    other.join();
    EXPECT_EQ(mismatches[0].load(), 0);
    EXPECT_EQ(mismatches[1].load(), 0);
}

TEST(DsplFftDeathTest, OversizedTransformStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FftTable table(8);
    int16_t re[8] = {}, im[8] = {};
    // 8193 lies just above the largest size, and the arrays hold only 8 samples, so the check has
    // to stop the program before a sample is touched. The expected text is a regular expression
    // matched against the child's error output.
    EXPECT_DEATH(dspl_Fft(re, im, 8193, &table.rec), "dsplippfft line 279 .*N <= MAX_FFT_SIZE");
}

}  // namespace
