#include "sensor/src/dsp/dsplfir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<int16_t> randomSamples(size_t n, int lo, int hi, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int16_t> v(n);
    for (auto& s : v)
        s = static_cast<int16_t>(d(gen));
    return v;
}

// Plain convolution of samples x[0], x[stride], ...: sum of c[j] * x[p - j] over the window that
// ends at p. Once the window is full the samples enter with their lowest bit cleared (the
// decimator halves each input before adding a symmetric pair); the 32-bit sum wraps, then rounds.
int16_t plainFir(const int16_t* x, int stride, int32_t p, const int16_t* c, int32_t taps)
{
    int64_t sum = 0;
    // At p = taps - 1 all taps already have a sample, yet full is still false and the lowest bits
    // count; clearing starts one sample later, at p = taps.
    const bool full = p >= taps;
    for (int32_t j = 0; j < taps; ++j) {
        if (p - j < 0)
            break;
        int32_t v = x[(p - j) * stride];
        sum += int64_t{c[j]} * (full ? (v & ~1) : v);
    }
    // Adding 0x8000 before the shift by 16 rounds to nearest: a sum of 0x18000, or 1.5, becomes
    // 0x20000 and yields 2. The unsigned type makes the wrap well defined.
    uint32_t wrapped = static_cast<uint32_t>(sum) + 0x8000u;
    return static_cast<int16_t>(static_cast<int32_t>(wrapped) >> 16);
}

const int16_t* rateTable(int rate)
{
    // Tables for rates 2 to 10 lie back to back with 16 coefficients apiece, so rate 10 starts at
    // index 128; rate 20 has its own 32-tap table.
    return rate == 20 ? dspl_FirCoef20 : dspl_FirCoef + (rate - 2) * 16;
}

int rateTaps(int rate)
{
    return rate == 20 ? 32 : 16;
}

const int kRates[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 20};

TEST(DsplNco, OscillatorTable)
{
    EXPECT_EQ(dspl_NcoTab[0], 32767);
    EXPECT_EQ(dspl_NcoTab[1024], 0);
    EXPECT_EQ(dspl_NcoTab[2048], -32768);
    // Entries that differ by one from the rounded cosine. They are pinned by value, so a
    // recomputed table that rounds them the usual way fails here.
    const std::pair<int, int> oneOff[] = {{136, 32057},   {377, 27439},   {403, 26703},   {477, 24381},
                                          {507, 23347},   {759, 12956},   {1289, -12956}, {1541, -23347},
                                          {1571, -24381}, {1645, -26703}, {1671, -27439}, {1912, -32057}};
    int offCount = 0;
    for (int i = 0; i < 4096; ++i) {
        const double exact = 32768.0 * std::cos(2.0 * std::numbers::pi * i / 4096.0);
        // The cosine peak scales to 32768, which int16_t cannot hold, so the expected value is
        // capped at 32767.
        const long rounded = std::min(32767L, std::lround(exact));
        if (i > 2048) {
            ASSERT_EQ(dspl_NcoTab[i], dspl_NcoTab[4096 - i]) << i;
        }
        if (dspl_NcoTab[i] != rounded) {
            ASSERT_EQ(std::abs(dspl_NcoTab[i] - rounded), 1) << i;
            ++offCount;
        }
        // The sine view, three quarters of a turn on.
        ASSERT_NEAR(dspl_NcoTab[(i + 3072) % 4096], 32768.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0), 1.0);
    }
    for (auto [i, v] : oneOff)
        EXPECT_EQ(dspl_NcoTab[i], v) << i;
    EXPECT_EQ(offCount, 24);  // the twelve and their mirror images beyond 2048
}

TEST(DsplNco, InitRoundsTheStepHalfAwayFromZero)
{
    struct Case {
        int32_t frequency;
        int32_t rate;
        int32_t step;
    };
    // The step is frequency * 4096 / rate: 1500 / 4096000 gives 1.5 and rounds to 2, -1500 gives
    // -2, and 7 / 20 gives 1433.6 and rounds to 1434. A rate of 0 must yield step 0.
    for (Case c : {Case{1000, 4096000, 1}, Case{1500, 4096000, 2}, Case{-1500, 4096000, -2}, Case{0, 4096000, 0},
                   Case{1499, 4096000, 1}, Case{-1000, 4096000, -1}, Case{10000, 40000, 1024},
                   Case{-10000, 40000, -1024}, Case{7, 20, 1434}, Case{5, 0, 0}}) {
        dspl_nco_t nco;
        dspl_NcoInit(&nco, c.frequency, c.rate);
        EXPECT_EQ(nco.Step, c.step) << c.frequency << "/" << c.rate;
        EXPECT_EQ(nco.Table, dspl_NcoTab);
        EXPECT_EQ(nco.Sin, dspl_NcoTab + 3072);
        EXPECT_EQ(nco.Len, 4096);
    }
}

TEST(DsplNco, MixRotatesBySteps)
{
    const int32_t count = 600;
    // Limits of 20000 keep the rotated values in range: the largest magnitude is 20000 * sqrt(2),
    // about 28284.
    const auto in = randomSamples(2 * count, -20000, 20000, 5);
    for (int32_t step : {1, 7, 1024, -3, -1500, 2047, 4095}) {
        dspl_nco_t nco;
        dspl_NcoInit(&nco, 0, 1);
        // The init call serves to fill the table fields; the step is then set directly, so that
        // values beyond half a turn, such as 4095, can be tried.
        nco.Step = step;
        std::vector<int16_t> out(2 * count);
        dspl_NcoMix(in.data(), count, &nco, out.data(), 0);
        for (int32_t k = 0; k < count; ++k) {
            // Masking with 4095 reduces the phase to one turn, for negative steps too: k = 1 with
            // step -3 gives 4093.
            const double turn = 2.0 * std::numbers::pi * ((int64_t{k} * step) & 4095) / 4096.0;
            const std::complex<double> exact =
                std::complex<double>(in[2 * k], in[2 * k + 1]) * std::polar(1.0, turn);
            ASSERT_NEAR(out[2 * k], exact.real(), 2.0) << step << " " << k;
            ASSERT_NEAR(out[2 * k + 1], exact.imag(), 2.0) << step << " " << k;
        }
    }
}

TEST(DsplNco, MixShiftScalesTheProducts)
{
    const int32_t count = 64;
    const auto in = randomSamples(2 * count, -8000, 8000, 6);
    dspl_nco_t nco;
    dspl_NcoInit(&nco, 0, 1);
    nco.Step = 100;
    std::vector<int16_t> plain(2 * count), doubled(2 * count), halved(2 * count);
    dspl_NcoMix(in.data(), count, &nco, plain.data(), 0);
    dspl_NcoMix(in.data(), count, &nco, doubled.data(), 1);
    dspl_NcoMix(in.data(), count, &nco, halved.data(), -1);
    for (int32_t k = 0; k < 2 * count; ++k) {
        EXPECT_NEAR(doubled[k], 2 * plain[k], 1.0) << k;
        EXPECT_NEAR(halved[k], plain[k] / 2.0, 1.0) << k;
    }
    // The shift counts as a signed 16-bit value: 0x10000 is 0.
    std::vector<int16_t> same(2 * count);
    dspl_NcoMix(in.data(), count, &nco, same.data(), 0x10000);
    EXPECT_EQ(same, plain);
}

TEST(DsplNco, ZeroFrequencyLeavesSamplesBitExact)
{
    // Full-range values would reveal a multiplication by the table's peak, 32767 / 32768, which
    // alters large samples; an exact copy is required.
    const auto in = randomSamples(2 * 300, -32768, 32767, 7);
    std::vector<int16_t> out(in.size(), 0);
    dspl_FreqShift(out.data(), in.data(), 300, 0, 40000, 0);
    EXPECT_EQ(out, in);
    dspl_nco_t nco;
    dspl_NcoInit(&nco, 0, 1000);
    std::fill(out.begin(), out.end(), 0);
    dspl_NcoMix(in.data(), 300, &nco, out.data(), 5);  // no shift either
    EXPECT_EQ(out, in);
}

TEST(DsplNco, QuarterRateShiftTurnsByMinusI)
{
    const int16_t x = 30000;
    std::vector<int16_t> s(2 * 12);
    for (int k = 0; k < 12; ++k) {
        s[2 * k] = x;
        s[2 * k + 1] = 0;
    }
    // A positive frequency shifts down, so 10000 of 40000 turns the phase back by a quarter turn
    // per sample: x, -ix, -x, ix.
    dspl_FreqShift(s.data(), s.data(), 12, 10000, 40000, 0);  // in place
    const int expectRe[4] = {x, 0, -x, 0};
    const int expectIm[4] = {0, -x, 0, x};
    for (int k = 0; k < 12; ++k) {
        EXPECT_NEAR(s[2 * k], expectRe[k % 4], 1.0) << k;
        EXPECT_NEAR(s[2 * k + 1], expectIm[k % 4], 1.0) << k;
    }
}

TEST(DsplNco, ShiftMatchesTheAnalyticMixAndRestartsEachCall)
{
    const int32_t count = 256;
    const auto in = randomSamples(2 * count, -16000, 16000, 8);
    const int32_t frequency = 3125;  // kHz
    const int32_t rate = 40000;
    dspl_nco_t nco;
    // dspl_FreqShift mixes with the negated frequency, so the model oscillator is set up with
    // -3125, which gives a step of -3125 * 4096 / 40000 = -320.
    dspl_NcoInit(&nco, -frequency, rate);
    std::vector<int16_t> out(2 * count);
    dspl_FreqShift(out.data(), in.data(), count, frequency, rate, 0);
    for (int32_t k = 0; k < count; ++k) {
        // Sample k times e^(-2 pi i f k / rate), to the step's resolution of rate / 4096.
        const double turn = 2.0 * std::numbers::pi * nco.Step * k / 4096.0;
        const auto exact = std::complex<double>(in[2 * k], in[2 * k + 1]) * std::polar(1.0, turn);
        ASSERT_NEAR(out[2 * k], exact.real(), 2.0) << k;
        ASSERT_NEAR(out[2 * k + 1], exact.imag(), 2.0) << k;
    }
    // The phase starts at 0 on every call: the second half shifted alone matches a fresh start.
    std::vector<int16_t> second(count);
    // A run of count values is count / 2 I/Q pairs, so in.data() + count points at sample 128.
    dspl_FreqShift(second.data(), in.data() + count, count / 2, frequency, rate, 0);
    std::vector<int16_t> fresh(count);
    std::vector<int16_t> copy(in.begin() + count, in.end());
    dspl_NcoMix(copy.data(), count / 2, &nco, fresh.data(), 0);
    EXPECT_EQ(second, fresh);
}

TEST(DsplFir, TablesAreSymmetricWithUnitGain)
{
    for (int rate : kRates) {
        const int16_t* c = rateTable(rate);
        const int taps = rateTaps(rate);
        int sum = 0;
        for (int j = 0; j < taps; ++j) {
            // The decimator relies on this symmetry: it adds mirrored samples first and multiplies
            // the pair by one shared coefficient.
            EXPECT_EQ(c[j], c[taps - 1 - j]) << rate << " " << j;
            sum += c[j];
        }
        // The filter drops 16 bits of the sum, so coefficients adding up to 65536 mean a gain of
        // 1.
        EXPECT_NEAR(sum, 65536, 2) << rate;
    }
    EXPECT_EQ(dspl_FirCoef[0], -748);
    EXPECT_EQ(dspl_FirCoef[8 * 16 + 7], 7212);
    EXPECT_EQ(dspl_FirCoef20[15], 3569);
}

TEST(DsplFir, DecimatorEqualsPlainConvolution)
{
    const int32_t n = 500;
    // Full scale, so the 32-bit sums wrap for some windows and the model must wrap alike.
    const auto iq = randomSamples(2 * n, -32768, 32767, 11);
    const auto real = randomSamples(n, -32768, 32767, 12);
    for (int rate : kRates) {
        const int16_t* c = rateTable(rate);
        const int taps = rateTaps(rate);
        // Starts below taps make the first windows reach back before the input; taps - 1 and taps
        // lie on both sides of the point where the low bits begin to be cleared.
        for (int32_t start : {0, 3, taps / 2 - 1, taps - 1, taps, 37}) {
            for (int32_t step : {1, 2, rate, 7}) {
                std::vector<int16_t> out(2 * n + 2, 0x5A5A);
                const int32_t count = dspl_FirDecimateIQ(out.data(), start, iq.data(), n, c, taps, step);
                // Only whole steps count: n = 500, start = 3 and step = 7 give 71 outputs, the
                // last ending at sample 493.
                ASSERT_EQ(count, (n - start) / step);
                for (int32_t m = 0; m < count; ++m) {
                    const int32_t p = start + m * step;
                    ASSERT_EQ(out[2 * m], plainFir(iq.data(), 2, p, c, taps)) << rate << " " << start << " " << m;
                    ASSERT_EQ(out[2 * m + 1], plainFir(iq.data() + 1, 2, p, c, taps)) << rate << " " << m;
                }
                EXPECT_EQ(out[2 * count], 0x5A5A);  // nothing written beyond the outputs

                std::vector<int16_t> out16(n + 1, 0x5A5A);
                ASSERT_EQ(dspl_FirDecimate16(out16.data(), start, real.data(), n, c, taps, step), count);
                for (int32_t m = 0; m < count; ++m)
                    ASSERT_EQ(out16[m], plainFir(real.data(), 1, start + m * step, c, taps)) << rate << " " << m;
                EXPECT_EQ(out16[count], 0x5A5A);
            }
        }
    }
}

TEST(DsplFir, ArbitrarySymmetricCoefficients)
{
    std::mt19937 gen(21);
    std::uniform_int_distribution<int> coef(-9000, 9000);
    const auto x = randomSamples(200, -20000, 20000, 22);
    for (int taps : {2, 4, 10, 32}) {
        std::vector<int16_t> c(taps);
        for (int j = 0; j < taps / 2; ++j)
            c[j] = c[taps - 1 - j] = static_cast<int16_t>(coef(gen));
        std::vector<int16_t> out(200);
        const int32_t count = dspl_FirDecimate16(out.data(), 1, x.data(), 200, c.data(), taps, 3);
        for (int32_t m = 0; m < count; ++m)
            ASSERT_EQ(out[m], plainFir(x.data(), 1, 1 + m * 3, c.data(), taps)) << taps << " " << m;
    }
}

TEST(DsplFir, ConstantInputPassesAtUnitGain)
{
    for (int rate : kRates) {
        for (int16_t v : {int16_t{12345}, int16_t{-20001}, int16_t{30000}, int16_t{1}}) {
            std::vector<int16_t> iq(2 * 80);
            for (int k = 0; k < 80; ++k) {
                iq[2 * k] = v;
                iq[2 * k + 1] = static_cast<int16_t>(-v);
            }
            std::vector<int16_t> out(2 * 80);
            const int taps = rateTaps(rate);
            // Starting at taps skips the positions where the window is still filling. Clearing the
            // lowest bit changes an input by at most 1, for example 12345 to 12344, which the
            // tolerance of 2 covers.
            const int32_t count = dspl_FirDecimateIQ(out.data(), taps, iq.data(), 80, rateTable(rate), taps, 1);
            for (int32_t m = 0; m < count; ++m) {
                ASSERT_NEAR(out[2 * m], v, 2.0) << rate << " " << v;
                ASSERT_NEAR(out[2 * m + 1], -v, 2.0) << rate << " " << v;
            }
        }
    }
}

TEST(DsplFir, OutputCounts)
{
    std::vector<int16_t> in(2 * 100, 100);
    std::vector<int16_t> out(2 * 100, 0x5A5A);
    // From start 16, 84 samples remain, and 84 / 4 gives 21 outputs. A start equal to the length
    // leaves none, and the buffer must then stay untouched.
    EXPECT_EQ(dspl_FirDecimateIQ(out.data(), 16, in.data(), 100, dspl_FirCoef, 16, 4), 21);
    std::fill(out.begin(), out.end(), 0x5A5A);
    EXPECT_EQ(dspl_FirDecimateIQ(out.data(), 100, in.data(), 100, dspl_FirCoef, 16, 4), 0);
    EXPECT_EQ(dspl_FirDecimate16(out.data(), 100, in.data(), 100, dspl_FirCoef, 16, 1), 0);
    for (int16_t v : out)
        ASSERT_EQ(v, 0x5A5A);
}

TEST(DsplFir, DecimateSelectsTableAndStepByRate)
{
    const int32_t n = 400;
    const auto in = randomSamples(2 * n, -16000, 16000, 31);
    std::vector<int16_t> out(2 * n);
    std::vector<int16_t> want(2 * n);

    // Rates are Q23, so 0x800000 is 1.0. The two rates below it are refused with -1, and exactly
    // 1.0 copies the input.
    EXPECT_EQ(dspl_DecimateIQ(out.data(), in.data(), n, 0x400000, 1), -1);
    EXPECT_EQ(dspl_DecimateIQ(out.data(), in.data(), n, 0x7FFFFF, 1), -1);
    EXPECT_EQ(dspl_DecimateIQ(out.data(), in.data(), n, 0x800000, 1), n);
    EXPECT_EQ(out, in);

    struct Case {
        int32_t rate;  // Q23
        int table;     // rate of the table used
        int32_t step;
    };
    // 0x1400000 is 2.5: it has no table of its own, so table 10 is used and the step is the whole
    // part, 2. The rates 1.5 and 11 also fall back to table 10, with steps 1 and 11.
    for (Case c : {Case{0x1400000, 10, 2}, Case{2 * 0x800000, 2, 2}, Case{3 * 0x800000, 3, 3}, Case{7 * 0x800000, 7, 7},
                   Case{10 * 0x800000, 10, 10}, Case{20 * 0x800000, 20, 20}, Case{11 * 0x800000, 10, 11},
                   Case{0xC00000, 10, 1}}) {
        const int taps = rateTaps(c.table);
        for (int32_t decimate : {1, 0}) {
            // With decimate 0 the filter still runs, but it produces an output at each input
            // position.
            const int32_t step = decimate ? c.step : 1;
            // Beginning at taps / 2 - 1, which is 7 for 16 taps and 15 for 32, lines the middle of
            // the filter up with the first input sample.
            const int32_t expected =
                dspl_FirDecimateIQ(want.data(), taps / 2 - 1, in.data(), n, rateTable(c.table), taps, step);
            ASSERT_EQ(dspl_DecimateIQ(out.data(), in.data(), n, c.rate, decimate), expected) << c.rate;
            ASSERT_EQ(expected, (n - (taps / 2 - 1)) / step);
            for (int32_t m = 0; m < 2 * expected; ++m)
                ASSERT_EQ(out[m], want[m]) << c.rate << " " << m;
        }
    }
}

}  // namespace
