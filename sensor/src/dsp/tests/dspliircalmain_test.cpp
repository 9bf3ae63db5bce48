/*
 * Checks the IIR low-pass design, its scaling for fixed-point use, the impulse response and the
 * complex arithmetic helpers. Designs are compared with referenceButterworth, a double-precision
 * design built here from poles and zeros, and through gainAt, which evaluates finished
 * coefficients on the unit circle. A design call fills num and den, and dspl_IirScale then divides
 * them in place by a power of two, so tests that need the unscaled coefficients copy or recompute
 * them.
 */
#include "sensor/src/dsp/dspliircalmain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using cd = std::complex<double>;

// Independent Butterworth low-pass: analogue poles on a circle of the pre-warped radius,
// bilinear transform z = (2fs + p) / (2fs - p), zeros at -1, unit gain at 0 Hz.
void referenceButterworth(int n, double fc, double fs, std::vector<double>& num, std::vector<double>& den)
{
    // Pre-warping by the tangent cancels the frequency compression of the bilinear transform, so
    // the -3 dB point lands on fc itself.
    const double wc = 2.0 * fs * std::tan(std::numbers::pi * fc / fs);
    std::vector<cd> a{1.0};
    std::vector<cd> b{1.0};
    // Multiplies the polynomial in 1/z by (1 - root / z). Running d downwards means poly[d - 1]
    // still holds its old value when it is used.
    auto multiply = [](std::vector<cd>& poly, cd root) {
        poly.push_back(0.0);
        for (size_t d = poly.size() - 1; d > 0; --d)
            poly[d] -= root * poly[d - 1];
    };
    for (int k = 0; k < n; ++k) {
        // These angles lie in the left half-plane, which makes the filter stable: for n = 2 they
        // are 135 and 225 degrees, and for n = 1 the single pole is at -wc.
        const cd p = wc * std::polar(1.0, std::numbers::pi * (2.0 * k + n + 1) / (2.0 * n));
        multiply(a, (2.0 * fs + p) / (2.0 * fs - p));
        multiply(b, -1.0);
    }
    double sa = 0.0;
    double sb = 0.0;
    for (int k = 0; k <= n; ++k) {
        sa += a[k].real();
        sb += b[k].real();
    }
    num.resize(n + 1);
    den.resize(n + 1);
    for (int k = 0; k <= n; ++k) {
        // Complex poles come in conjugate pairs, so the imaginary parts cancel apart from rounding
        // and only the real parts are kept. At 0 Hz z is 1 and the raw gain is sb / sa, which the
        // factor sa / sb turns into 1.
        num[k] = b[k].real() * sa / sb;
        den[k] = a[k].real();
    }
}

// |H(e^jw)| of the design.
double gainAt(const float* num, const float* den, int n, double w)
{
    cd top = 0.0;
    cd bottom = 0.0;
    for (int k = 0; k <= n; ++k) {
        top += double{num[k]} * std::polar(1.0, -w * k);
        bottom += double{den[k]} * std::polar(1.0, -w * k);
    }
    return std::abs(top / bottom);
}

double maxAbs(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

TEST(DsplIir, SecondOrderDesignAndScaling)
{
    float num[3];
    float den[3];
    dspl_IirLowpass(2, 100.0f, 1000.0f, num, den);
    EXPECT_NEAR(num[0], 0.067455, 1e-6);
    EXPECT_NEAR(num[1], 0.134911, 1e-6);
    EXPECT_NEAR(num[2], 0.067455, 1e-6);
    EXPECT_EQ(den[0], 1.0f);
    EXPECT_NEAR(den[1], -1.142980, 1e-6);
    EXPECT_NEAR(den[2], 0.412802, 1e-6);

    const float before[6] = {num[0], num[1], num[2], den[0], den[1], den[2]};
    int32_t inputShift = -1, word = -1, coefShift = -1;
    // The largest coefficient apart from den[0] is 1.14298 in size, above 1, so one halving is
    // needed. den[0] is halved with the rest, which keeps the ratio num / den and thus the filter
    // unchanged.
    ASSERT_EQ(dspl_IirScale(&inputShift, &word, &coefShift, 2, num, den), 1);
    EXPECT_EQ(inputShift, 2);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(coefShift, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(num[k], before[k] / 2.0f);
        EXPECT_EQ(den[k], before[3 + k] / 2.0f);
    }
    EXPECT_EQ(den[0], 0.5f);
}

TEST(DsplIir, WideSecondOrderNeedsNoCoefficientShift)
{
    float num[3];
    float den[3];
    dspl_IirLowpass(2, 2000.0f, 10000.0f, num, den);
    EXPECT_NEAR(den[1], -0.369527, 1e-6);
    EXPECT_NEAR(den[2], 0.195816, 1e-6);
    const std::vector<float> before{num[0], num[1], num[2], den[0], den[1], den[2]};
    int32_t inputShift = -1, word = -1, coefShift = -1;
    // The coefficients other than den[0] are already below 1, and den[0] = 1 does not force a
    // shift, so the values must stay bit for bit.
    ASSERT_EQ(dspl_IirScale(&inputShift, &word, &coefShift, 2, num, den), 1);
    EXPECT_EQ(inputShift, 1);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(coefShift, 0);
    EXPECT_EQ((std::vector<float>{num[0], num[1], num[2], den[0], den[1], den[2]}), before);
}

TEST(DsplIir, FirstOrderHasOneRealPole)
{
    float num[2];
    float den[2];
    dspl_IirLowpass(1, 100.0f, 1000.0f, num, den);
    // With c = tan(pi * fc / fs) = 0.32492, the pole gives den[1] = -0.67508 / 1.32492 =
    // -0.509525, and both numerator terms are c / (1 + c) = 0.245237.
    const double c = std::tan(0.1 * std::numbers::pi);
    EXPECT_NEAR(num[0], 0.245237, 1e-6);
    EXPECT_NEAR(num[1], 0.245237, 1e-6);
    EXPECT_EQ(den[0], 1.0f);
    EXPECT_NEAR(den[1], -(1.0 - c) / (1.0 + c), 1e-7);
    EXPECT_NEAR(den[1], -0.509525, 1e-6);
}

TEST(DsplIir, DesignsMatchDoublePrecisionBilinearButterworth)
{
    const double rate = 48000.0;
    for (int n = 1; n <= 20; ++n) {
        for (double cutoff : {30.0, 480.0, 4000.0, 12000.0, 20000.0, 23500.0}) {
            std::vector<float> num(n + 1), den(n + 1);
            dspl_IirLowpass(static_cast<uint32_t>(n), static_cast<float>(cutoff), static_cast<float>(rate), num.data(),
                            den.data());
            std::vector<double> rnum, rden;
            referenceButterworth(n, cutoff, rate, rnum, rden);
            // Single-precision results of the same design. The numerator's gain is the sum of the
            // denominator, which cancels for narrow filters: allow the double rounding of that sum.
            double denMass = 0.0;
            for (double v : rden)
                denMass += std::fabs(v);
            // An error is judged against the largest coefficient of the design, not against the
            // one it belongs to, because the coefficients of high orders span a wide range of
            // sizes.
            const double tn = 1e-6 * maxAbs(rnum) + 1e-14 * denMass;
            const double td = 1e-6 * maxAbs(rden);
            for (int k = 0; k <= n; ++k) {
                ASSERT_NEAR(num[k], rnum[k], tn) << "n=" << n << " fc=" << cutoff << " k=" << k;
                ASSERT_NEAR(den[k], rden[k], td) << "n=" << n << " fc=" << cutoff << " k=" << k;
            }
            if (n <= 4 && cutoff >= 4000.0 && cutoff <= 20000.0) {
                // Unit gain at 0 Hz and -3 dB at the cut-off (where single precision can hold narrow poles).
                EXPECT_NEAR(gainAt(num.data(), den.data(), n, 0.0), 1.0, 1e-4) << n << " " << cutoff;
                EXPECT_NEAR(gainAt(num.data(), den.data(), n, 2.0 * std::numbers::pi * cutoff / rate),
                            std::sqrt(0.5), 1e-3)
                    << n << " " << cutoff;
            }
        }
    }
}

TEST(DsplIir, ScalingKeepsTheDesignWithinPowersOfTwo)
{
    for (double cutoff : {5.0, 50.0, 200.0, 1000.0, 3000.0, 4900.0}) {
        float num[3];
        float den[3];
        dspl_IirLowpass(2, static_cast<float>(cutoff), 10000.0f, num, den);
        std::vector<double> rnum, rden;
        referenceButterworth(2, cutoff, 10000.0, rnum, rden);
        int32_t inputShift = 0, word = 0, coefShift = -1;
        ASSERT_EQ(dspl_IirScale(&inputShift, &word, &coefShift, 2, num, den), 1) << cutoff;
        const double scale = std::ldexp(1.0, coefShift);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(num[k] * scale, rnum[k], 1e-6) << cutoff;
            EXPECT_NEAR(den[k] * scale, rden[k], 1e-6) << cutoff;
            // Every coefficient but den[0] in the Q15 range.
            EXPECT_LE(std::fabs(num[k]), 1.0f);
            if (k > 0) {
                EXPECT_LE(std::fabs(den[k]), 1.0f);
            }
        }
        EXPECT_GE(inputShift, 0);
        EXPECT_EQ(word, 1);
    }
}

TEST(DsplIir, ScalingRefusesOtherOrdersAndLargeCoefficients)
{
    float num[4];
    float den[4];
    dspl_IirLowpass(3, 100.0f, 1000.0f, num, den);
    int32_t inputShift = 77, word = 77, coefShift = 77;
    EXPECT_EQ(dspl_IirScale(&inputShift, &word, &coefShift, 3, num, den), 0);
    EXPECT_EQ(inputShift, 77);  // refused at once
    EXPECT_EQ(coefShift, 77);

    float bigNum[3] = {0.5f, 1.0f, 0.5f};
    // 200 needs a shift of 8, since 2^7 = 128 is too small. A caller has to check the return
    // value, as the stored shift alone does not show that nothing was scaled.
    float bigDen[3] = {1.0f, -200.0f, 0.5f};
    const std::vector<float> before{bigNum[0], bigNum[1], bigNum[2], bigDen[0], bigDen[1], bigDen[2]};
    EXPECT_EQ(dspl_IirScale(&inputShift, &word, &coefShift, 2, bigNum, bigDen), 0);
    EXPECT_EQ(coefShift, 8);  // 256 > 128: the shift is stored, nothing scaled
    EXPECT_EQ((std::vector<float>{bigNum[0], bigNum[1], bigNum[2], bigDen[0], bigDen[1], bigDen[2]}), before);

    float edgeNum[3] = {0.5f, 1.0f, 0.5f};
    // Exactly 128 is still accepted: a shift of 7 brings it to -1.0, the end of the allowed range.
    float edgeDen[3] = {1.0f, -128.0f, 0.5f};
    EXPECT_EQ(dspl_IirScale(&inputShift, &word, &coefShift, 2, edgeNum, edgeDen), 1);
    EXPECT_EQ(coefShift, 7);
    EXPECT_EQ(edgeDen[1], -1.0f);
    EXPECT_EQ(edgeDen[0], 1.0f / 128.0f);
}

TEST(DsplIir, ImpulseResponse)
{
    const float b[3] = {0.25f, 0.5f, 0.25f};
    const float a[3] = {2.0f, -0.5f, 0.25f};
    float out[32];
    // The first two outputs are the zero history that the recursion reads back, so 32 entries hold
    // 30 response samples, starting at out[2].
    ASSERT_EQ(dspl_IirImpulse(out, b, a, 32), 1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    // y[k] = (b0 x[k] + b1 x[k-1] + b2 x[k-2] - a1 y[k-1] - a2 y[k-2]) / a0 for x = a0 * delta.
    double y[30] = {};
    for (int k = 0; k < 30; ++k) {
        double x0 = k == 0 ? 2.0 : 0.0, x1 = k == 1 ? 2.0 : 0.0, x2 = k == 2 ? 2.0 : 0.0;
        double y1 = k >= 1 ? y[k - 1] : 0.0, y2 = k >= 2 ? y[k - 2] : 0.0;
        // The signs follow from a1 = -0.5 and a2 = 0.25. An impulse of height a0 = 2 cancels the
        // division by a0: y[0] = 0.5 / 2 = 0.25, then y[1] = (1 + 0.125) / 2 = 0.5625.
        y[k] = (0.25 * x0 + 0.5 * x1 + 0.25 * x2 + 0.5 * y1 - 0.25 * y2) / 2.0;
        EXPECT_NEAR(out[k + 2], y[k], 1e-6) << k;
    }
    float big[40];
    big[0] = 42.0f;
    EXPECT_EQ(dspl_IirImpulse(big, b, a, 33), 0);
    EXPECT_EQ(big[0], 42.0f);
}

TEST(DsplIirDeathTest, InvalidDesignParametersStop)
{
    // The threadsafe style starts the test program anew for the child process instead of only
    // forking, which is sturdier when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float num[31];
    float den[31];
    const char* report = "dspliircalmain line 206 code 0: 0";
    EXPECT_DEATH(dspl_IirLowpass(2, 500.0f, 1000.0f, num, den), report);  // cut-off at half the rate
    EXPECT_DEATH(dspl_IirLowpass(0, 100.0f, 1000.0f, num, den), report);
    EXPECT_DEATH(dspl_IirLowpass(2, 0.0f, 1000.0f, num, den), report);
    EXPECT_DEATH(dspl_IirLowpass(2, -5.0f, 1000.0f, num, den), report);
    // Ordered comparisons with NaN are false, so the range check has to accept on a true
    // comparison rather than reject on one.
    EXPECT_DEATH(dspl_IirLowpass(2, NAN, 1000.0f, num, den), report);
    // Beyond what the design's arrays hold.
    EXPECT_DEATH(dspl_IirLowpass(DSPL_IIR_MAX_ORDER + 1, 100.0f, 1000.0f, num, den), report);
    // The highest order itself is accepted; together with the refusal one above it, this fixes the
    // limit exactly. The arrays need one entry more than the order.
    dspl_IirLowpass(DSPL_IIR_MAX_ORDER, 100.0f, 1000.0f, num, den);
    EXPECT_EQ(den[0], 1.0f);
}

TEST(DsplComplex, ArithmeticAndOperandOrder)
{
    const dspl_cmplx_t a{1.0, 2.0};
    const dspl_cmplx_t b{3.0, -4.0};
    dspl_cmplx_t out{};
    dspl_CAdd(&a, &b, &out);
    EXPECT_EQ(out.r, 4.0);
    EXPECT_EQ(out.i, -2.0);
    dspl_CSub(&a, &b, &out);  // second minus first
    EXPECT_EQ(out.r, 2.0);
    EXPECT_EQ(out.i, -6.0);
    dspl_CMul(&a, &b, &out);
    EXPECT_EQ(out.r, 11.0);
    EXPECT_EQ(out.i, 2.0);
    dspl_CDiv(&a, &b, &out);  // second over first: (3 - 4i) / (1 + 2i) = -1 - 2i
    EXPECT_DOUBLE_EQ(out.r, -1.0);
    EXPECT_DOUBLE_EQ(out.i, -2.0);
    const dspl_cmplx_t small{0.5, 0.25};  // |a|^2 below 1 takes the guarded path
    // (3 - 4i)(0.5 - 0.25i) = 0.5 - 2.75i, and dividing by 0.3125 gives 1.6 - 8.8i.
    dspl_CDiv(&small, &b, &out);
    EXPECT_DOUBLE_EQ(out.r, 1.6);
    EXPECT_DOUBLE_EQ(out.i, -8.8);
    dspl_CMov(&b, &out);
    EXPECT_EQ(out.r, 3.0);
    EXPECT_EQ(out.i, -4.0);
    dspl_CNeg(&out);
    EXPECT_EQ(out.r, -3.0);
    EXPECT_EQ(out.i, 4.0);

    // In place: the output may be an operand.
    dspl_cmplx_t x{1.0, 1.0};
    // (1 + i)^2 = 2i. If the real part were stored before the imaginary part is computed, the
    // latter would read the new 0 and come out as 0.
    dspl_CMul(&x, &x, &x);
    EXPECT_EQ(x.r, 0.0);
    EXPECT_EQ(x.i, 2.0);
}

TEST(DsplComplex, DivisionByZeroGivesTheLargestDouble)
{
    const dspl_cmplx_t zero{0.0, 0.0};
    const dspl_cmplx_t b{3.0, -4.0};
    dspl_cmplx_t out{};
    // Both parts become DBL_MAX with a plus sign, although b has a negative imaginary part.
    dspl_CDiv(&zero, &b, &out);
    EXPECT_EQ(out.r, DBL_MAX);
    EXPECT_EQ(out.i, DBL_MAX);
    const dspl_cmplx_t tiny{1e-200, 0.0};
    const dspl_cmplx_t huge{1e200, 1e200};
    // 1e200 / 1e-200 is 1e400, beyond the largest double of about 1.8e308.
    dspl_CDiv(&tiny, &huge, &out);  // overflows
    EXPECT_EQ(out.r, DBL_MAX);
    EXPECT_EQ(out.i, DBL_MAX);
    EXPECT_EQ(dspl_MathErr("cdiv", 3), 0);
}

TEST(DsplComplex, Modulus)
{
    EXPECT_EQ(dspl_Hypot(3.0, 4.0), 5.0);
    EXPECT_EQ(dspl_Hypot(0.0, -7.0), 7.0);
    EXPECT_EQ(dspl_Hypot(-2.5, 0.0), 2.5);
    EXPECT_DOUBLE_EQ(dspl_Hypot(3e300, 4e300), 5e300);  // no overflow of the squares
    EXPECT_DOUBLE_EQ(dspl_Hypot(3e-300, 4e-300), 5e-300);
    // Squaring doubles the exponent gap, so beyond 27 the smaller square lies more than 54 binary
    // places below the larger one, past a double's 53-bit precision, and the larger operand is the
    // answer.
    EXPECT_EQ(dspl_Hypot(1.0, 1e-10), 1.0);  // exponents more than 27 apart
    EXPECT_EQ(dspl_Hypot(1e-10, -1.0), 1.0);
    EXPECT_EQ(dspl_Hypot(DBL_MAX, DBL_MAX), DBL_MAX);  // overflow reported, largest double
    const dspl_cmplx_t a{-5.0, 12.0};
    EXPECT_EQ(dspl_CAbs(&a), 13.0);
}

TEST(DsplComplex, SquareRoot)
{
    struct Case {
        dspl_cmplx_t in;
        dspl_cmplx_t out;
    };
    // Of the two roots, the one with a non-negative imaginary part is expected: 3 - 4i gives -2 +
    // i, where std::sqrt would return 2 - i.
    for (Case c : {Case{{0.0, -2.0}, {-1.0, 1.0}}, Case{{-4.0, 0.0}, {0.0, 2.0}}, Case{{9.0, 0.0}, {3.0, 0.0}},
                   Case{{0.0, 8.0}, {2.0, 2.0}}, Case{{3.0, 4.0}, {2.0, 1.0}}, Case{{3.0, -4.0}, {-2.0, 1.0}},
                   Case{{-3.0, 4.0}, {1.0, 2.0}}, Case{{1e6, 1.0}, {1000.0, 0.0005}}}) {
        dspl_cmplx_t out{};
        dspl_CSqrt(&c.in, &out);
        EXPECT_NEAR(out.r, c.out.r, 1e-12 * (1.0 + std::fabs(c.out.r))) << c.in.r << " " << c.in.i;
        EXPECT_NEAR(out.i, c.out.i, 1e-12 * (1.0 + std::fabs(c.out.i))) << c.in.r << " " << c.in.i;
        EXPECT_GE(out.i, 0.0);
    }
}

TEST(DsplComplex, EllipticModulus)
{
    // The nome e^-pi belongs to the modulus 1/sqrt(2).
    EXPECT_NEAR(dspl_EllipticModulus(std::exp(-std::numbers::pi)), std::sqrt(0.5), 1e-15);
    EXPECT_EQ(dspl_EllipticModulus(0.0), 0.0);
    // Small nomes: k = 4 sqrt(q) (1 - 4q + ...).
    EXPECT_NEAR(dspl_EllipticModulus(1e-6), 4e-3 * (1.0 - 4e-6), 1e-12);
}

}  // namespace
