/*
 * Designs low-pass recursive filters in floating point and scales second-order sections by powers
 * of two, on top of a small set of complex-number routines. The design places analogue poles on a
 * circle, maps them to the z plane, multiplies poles and zeros out to polynomials and sets the
 * gain at 0 Hz to 1. Scaling uses a section's impulse response to choose an input shift, then
 * brings the coefficients into range in place. Overflow in a complex division or magnitude yields
 * a substitute value, whereas a bad design request ends in dspl_Fatal.
 */
#include "sensor/src/dsp/dspliircalmain.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "sensor/src/dsp/dsplfatal.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kMaxCoef = static_cast<int32_t>(DSPL_IIR_MAX_ORDER) + 1;
constexpr int32_t kMaxProto = (static_cast<int32_t>(DSPL_IIR_MAX_ORDER) + 1) / 2;

// Multiplies the roots out: coef = prod (z - root), highest power first.
void expand(const dspl_cmplx_t* roots, int32_t n, dspl_cmplx_t* coef)
{
    for (int32_t d = 0; d <= n; ++d)
        coef[d] = dspl_cmplx_t{d == 0 ? 1.0 : 0.0, 0.0};
    for (int32_t k = 0; k < n; ++k) {
        // Runs downwards because coef[d + 1] needs the old coef[d]. Two roots at -1 take (1, 0, 0)
        // to (1, 1, 0) and then to (1, 2, 1).
        for (int32_t d = n - 1; d >= 0; --d) {
            dspl_cmplx_t t;
            dspl_CMul(&roots[k], &coef[d], &t);
            dspl_CSub(&t, &coef[d + 1], &coef[d + 1]);
        }
    }
}

// Real part of the polynomial at z = 1 by Horner's rule.
double sumAtOne(const dspl_cmplx_t* coef, int32_t n)
{
    // Conjugate root pairs leave only rounding noise in the imaginary parts, so the real parts are
    // enough.
    double s = 0.0;
    for (int32_t d = 0; d <= n; ++d)
        s = s * 1.0 + coef[d].r;
    return s;
}

}  // namespace

void dspl_CAdd(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out)
{
    out->r = a->r + b->r;
    out->i = a->i + b->i;
}

// The operand order is b - a, not a - b; expand relies on it.
void dspl_CSub(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out)
{
    out->r = b->r - a->r;
    out->i = b->i - a->i;
}

void dspl_CMul(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out)
{
    // Both parts are computed before either is stored, so out may be a or b.
    double r = a->r * b->r - a->i * b->i;
    double i = a->r * b->i + a->i * b->r;
    out->r = r;
    out->i = i;
}

// Gives b / a, the divisor first, by multiplying b with the conjugate of a and dividing by |a|^2.
void dspl_CDiv(const dspl_cmplx_t* a, const dspl_cmplx_t* b, dspl_cmplx_t* out)
{
    double p = a->r * b->r + a->i * b->i;
    double q = a->r * b->i - b->r * a->i;
    double d = a->r * a->r + a->i * a->i;
    // For d <= 1 the product DBL_MAX * d cannot overflow, so the test finds an oversized quotient
    // before any division. A zero divisor takes the same exit.
    if (d <= 1.0 && (std::fabs(p) > DBL_MAX * d || std::fabs(q) > DBL_MAX * d || d == 0.0)) {
        out->r = DBL_MAX;
        out->i = DBL_MAX;
        dspl_MathErr("cdiv", 3);
        return;
    }
    out->r = p / d;
    out->i = q / d;
}

void dspl_CMov(const dspl_cmplx_t* source, dspl_cmplx_t* destination)
{
    *destination = *source;
}

void dspl_CNeg(dspl_cmplx_t* a)
{
    a->r = -a->r;
    a->i = -a->i;
}

double dspl_CAbs(const dspl_cmplx_t* a)
{
    double u = std::fabs(a->r);
    double v = std::fabs(a->i);
    if (u == 0.0)
        return v;
    if (v == 0.0)
        return u;
    int eu = 0;
    int ev = 0;
    std::frexp(u, &eu);
    std::frexp(v, &ev);
    // Beyond 27 binary orders the smaller part's square is lost in double precision, so the larger
    // part is the answer.
    if (eu - ev > 27)
        return u;
    if (eu - ev < -27)
        return v;
    // Scaling by the mean exponent keeps both squares in range: 3e200 and 4e200 give 5e200,
    // although their squares exceed a double.
    int s = (eu + ev) >> 1;
    u = std::ldexp(u, -s);
    v = std::ldexp(v, -s);
    double r = std::sqrt(u * u + v * v);
    int er = 0;
    std::frexp(r, &er);
    er += s;
    if (er > 1024) {
        dspl_MathErr("cabs", 3);
        return DBL_MAX;
    }
    if (er < -1077)
        return 0.0;
    return std::ldexp(r, s);
}

// Picks the root whose imaginary part is not negative: 3 + 4i gives 2 + i, while 3 - 4i gives -2 +
// i, with v = sqrt((5 - 3) / 2) = 1.
void dspl_CSqrt(const dspl_cmplx_t* a, dspl_cmplx_t* out)
{
    const double x = a->r;
    const double y = a->i;
    if (y == 0.0) {
        if (x > 0.0)
            *out = dspl_cmplx_t{std::sqrt(x), 0.0};
        else
            *out = dspl_cmplx_t{0.0, std::sqrt(-x)};
        return;
    }
    if (x == 0.0) {
        double t = std::sqrt(std::fabs(y) / 2.0);
        *out = y > 0.0 ? dspl_cmplx_t{t, t} : dspl_cmplx_t{-t, t};
        return;
    }
    double v;
    // With a small imaginary part |a| - x would cancel to noise; y^2 / (4x) approximates half that
    // difference without the loss.
    if (x > 0.0 && 0.0002 * std::fabs(x) > std::fabs(y))
        v = std::sqrt(y * y / x / 4.0);
    else
        v = std::sqrt((dspl_CAbs(a) - x) / 2.0);
    dspl_cmplx_t r{y / (2.0 * v), v};
    // One refinement step: (r + a / r) / 2.
    dspl_cmplx_t q;
    dspl_CDiv(&r, a, &q);
    out->r = (r.r + q.r) / 2.0;
    out->i = (r.i + q.i) / 2.0;
}

double dspl_Hypot(double x, double y)
{
    dspl_cmplx_t a{x, y};
    return dspl_CAbs(&a);
}

// Takes no action, so after an error the routines above carry on with DBL_MAX as their result.
int32_t dspl_MathErr(const char* routine, int32_t code)
{
    return 0;
}

// Finds the modulus from the nome q, 0 <= q < 1, as a squared quotient of two theta series.
// Summing stops once both new terms are below double precision; q = 0 gives 0.
double dspl_EllipticModulus(double q)
{
    constexpr double kEps = 1.0 / 9007199254740992.0;  // 2^-53
    // The series diverges for |q| >= 1; stop after a bounded number of terms then.
    constexpr int32_t kMaxTerms = 10000;
    double num = 1.0;  // k = 0 term of the numerator
    double den = 1.0;
    for (int32_t k = 1; k <= kMaxTerms; ++k) {
        double tn = std::pow(q, static_cast<double>(k) * (k + 1));
        double td = 2.0 * std::pow(q, static_cast<double>(k) * k);
        num += tn;
        den += td;
        if (std::fabs(tn / num) <= kEps && std::fabs(td / 2.0 / den) <= kEps)
            break;
    }
    double ratio = num / den;
    return 4.0 * std::sqrt(q) * ratio * ratio;
}

// Writes order + 1 coefficients to each of num and den, with den[0] = 1. For order 1 at a quarter
// of the rate, c is about 1, the pole lands near 0 and the zero at -1, so num is about (0.5, 0.5)
// and den about (1, 0).
void dspl_IirLowpass(uint32_t order, float cutoff, float rate, float* num, float* den)
{
    const double nd = std::trunc(static_cast<double>(order));
    // The range test below is negated so that a NaN here is refused too.
    const double fc = cutoff;
    const double fs = rate;
    // Beyond the highest order the design's arrays would overflow: refuse it like other bad input.
    if (!(nd > 0.0 && nd <= DSPL_IIR_MAX_ORDER && fc > 0.0 && fc < fs / 2.0))
        dspl_Fatal("dspliircalmain", 206, 0, "0");
    const int32_t n = static_cast<int32_t>(nd);

    // Pre-warped cut-off of the analogue prototype.
    const double theta = kPi * fc / fs;
    // The tangent cancels the frequency warping of the bilinear transform, so the cut-off lands
    // where it was asked for.
    const double c = std::sin(theta) / std::cos(theta);

    // Prototype poles on the unit circle, left half plane.
    dspl_cmplx_t proto[kMaxProto];
    const int32_t m = (n + 1) / 2;
    // An odd order starts on the real pole at -1; an even one starts half a step off the axis and
    // has no real pole.
    double phi = (n & 1) ? 0.0 : kPi / (2.0 * n);
    for (int32_t k = 0; k < m; ++k) {
        proto[k] = dspl_cmplx_t{-std::cos(phi), std::sin(phi)};
        phi += kPi / n;
    }

    // Bilinear transform: z = (1 + c s) / (1 - c s); complex poles followed by their conjugates.
    dspl_cmplx_t roots[2 * kMaxCoef];
    int32_t np = 0;
    for (int32_t k = 0; k < m; ++k) {
        dspl_cmplx_t cs{c * proto[k].r, c * proto[k].i};
        dspl_cmplx_t top{1.0 + cs.r, cs.i};
        dspl_cmplx_t bottom{1.0 - cs.r, -cs.i};
        dspl_cmplx_t z;
        // The prototype's negative real parts keep bottom.r above 1, so the divisor is not zero
        // and the pole falls inside the unit circle.
        dspl_CDiv(&bottom, &top, &z);
        roots[np++] = z;
        // sin(0) is exactly 0, so a real pole is stored once. That makes np equal n, where the
        // zeros begin.
        if (proto[k].i != 0.0)
            roots[np++] = dspl_cmplx_t{z.r, -z.i};
    }
    // All zeros at z = -1.
    for (int32_t k = 0; k < n; ++k)
        roots[n + k] = dspl_cmplx_t{-1.0, 0.0};

    dspl_cmplx_t a[kMaxCoef];
    dspl_cmplx_t b[kMaxCoef];
    expand(roots, n, a);
    expand(roots + n, n, b);

    // Unit gain at 0 Hz.
    const double sumNum = sumAtOne(b, n);
    const double sumDen = sumAtOne(a, n);
    const double g = sumNum != 0.0 ? sumDen / sumNum : 1.0;

    for (int32_t k = 0; k <= n; ++k)
        num[k] = static_cast<float>(b[k].r * g);
    for (int32_t k = 0; k <= n; ++k)
        den[k] = static_cast<float>(a[k].r);
}

// Drives a second-order section with an impulse of height a[0], so y[0] equals b[0], and writes
// the response behind two zeros. a[0] must not be 0. A length above 32 returns 0 and leaves output
// untouched.
int32_t dspl_IirImpulse(float* output, const float* b, const float* a, int32_t length)
{
    if (length > 32)
        return 0;
    float y[32];
    const int32_t count = length - 2;
    for (int32_t k = 0; k < count; ++k) {
        float x0 = k == 0 ? a[0] : 0.0f;
        float x1 = k == 1 ? a[0] : 0.0f;
        float x2 = k == 2 ? a[0] : 0.0f;
        float y1 = k >= 1 ? y[k - 1] : 0.0f;
        float y2 = k >= 2 ? y[k - 2] : 0.0f;
        y[k] = (b[0] * x0 + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0];
    }
    for (int32_t k = 0; k < length; ++k)
        output[k] = k < 2 ? 0.0f : y[k - 2];
    return 1;
}

int32_t dspl_IirScale(int32_t* inputShift, int32_t* word, int32_t* coefShift, uint32_t order, float* num,
                      float* den)
{
    if (order != 2)
        return 0;
    const int32_t n = 2;

    // Input shift from the gains of the recursive part alone and of the whole section.
    float h1[16];
    float h2[16];
    const float recursiveOnly[3] = {den[0], 0.0f, 0.0f};
    dspl_IirImpulse(h1, recursiveOnly, den, 16);
    dspl_IirImpulse(h2, num, den, 16);
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (int32_t k = 0; k < 16; ++k) {
        // The sum of absolute response values bounds the peak gain over the 14 samples computed.
        s1 += std::fabs(h1[k]);
        s2 += std::fabs(h2[k]);
    }
    const float s = s1 > s2 ? s1 : s2;
    float cmax = 0.0f;
    for (int32_t k = 0; k <= n; ++k)
        cmax = std::fmax(cmax, std::fabs(num[k]));
    double x = 2.0 * cmax;
    double e = s / 2.0;
    int32_t shift = 0;
    // Each shift halves the gain estimate and doubles the numerator estimate, until the gain fits
    // or the numerator has no room left. s = 6 with cmax = 0.1 gives shift 3; with cmax = 0.3 it
    // stops at 1.
    while (e > 0.5) {
        if (x >= 1.0)
            break;
        e /= 2.0;
        ++shift;
        x *= 2.0;
    }
    *inputShift = shift;
    *word = 1;

    // Coefficient shift: bring every coefficient but den[0] within 1.
    float m = 0.0f;
    for (int32_t k = 1; k <= n; ++k)
        m = std::fmax(m, std::fabs(den[k]));
    for (int32_t k = 0; k <= n; ++k)
        m = std::fmax(m, std::fabs(num[k]));
    if (m <= 1.0f) {
        *coefShift = 0;
        return 1;
    }
    // d ends as the smallest power of two, from 2 up, that is not below m: m = 3 gives d = 4 and a
    // shift of 2.
    double d = 2.0;
    int32_t doublings = 1;
    while (d < m) {
        d *= 2.0;
        ++doublings;
    }
    *coefShift = doublings;
    // On this failure coefShift is already set, but num and den are still unscaled.
    if (d > 128.0)
        return 0;
    const float scale = static_cast<float>(1.0 / d);
    // den[0] shrinks with the others, so the transfer function stays the same.
    for (int32_t k = 0; k <= n; ++k) {
        num[k] *= scale;
        den[k] *= scale;
    }
    return 1;
}
