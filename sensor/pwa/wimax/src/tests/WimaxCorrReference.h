#pragma once
// The correlator as it was before its loops were reshaped, kept as the reference the present one
// must match word for word (tests and benchmarks).

#include "sensor/pwa/wimax/src/wimax_corr.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wimaxReference {

// The working storage of that shape.
struct Fold {
    double tuUs = -1, tsUs = -1;
    int64_t P = 0;
    std::vector<std::complex<double>> fc;
    std::vector<double> f1, f2;
    std::vector<int64_t> hits;
};
struct Work {
    std::vector<std::complex<double>> x;
    std::vector<double> p;
    Fold folds[WIMAX_MAXPAIRS];
};

using cd = std::complex<double>;

// Symbol periods a class lag needs behind it before its correlation means anything. Over one or
// two periods any constant-envelope burst can look like a cyclic prefix: two-tone FSK whose tones
// sit a whole number of cycles apart over the lag repeats itself wherever a run of equal symbols
// spans it. Only the average over several symbols tells a prefix (every symbol) from such runs
// (some of them). A reference (class-5) lag only needs one: a noisy reference vetoes more, not less.
constexpr int64_t kMinPeriods = 3;

struct LagResult {
    double rho2 = 0;    // normalised correlation, 0..1
    double energy = 0;  // mean power in the best window
};

inline void fold(Fold& F, const std::vector<cd>& x, const std::vector<double>& p, double fs, const wimaxLag_t& lag, int64_t minPeriods)
{
    F.tuUs = lag.tuUs;
    F.tsUs = lag.tsUs;
    const double tu = lag.tuUs * 1e-6 * fs, ts = lag.tsUs * 1e-6 * fs;
    const int64_t i0 = int64_t(std::floor(tu));
    const int64_t n = int64_t(x.size()) - i0 - 3;
    F.P = int64_t(std::ceil(ts));
    if (n < minPeriods * F.P || F.P < 2) {
        F.P = 0;
        return;
    }
    const size_t P = size_t(F.P);
    F.fc.assign(P, cd(0.0));
    F.f1.assign(P, 0.0);
    F.f2.assign(P, 0.0);
    F.hits.assign(P, 0);
    // The delayed sample by cubic (Catmull-Rom) interpolation: the fraction is the same for every
    // sample, so are the four weights.
    const double f = tu - double(i0);
    const double w0 = 0.5 * (-f + 2 * f * f - f * f * f), w1 = 0.5 * (2 - 5 * f * f + 3 * f * f * f),
                 w2 = 0.5 * (f + 4 * f * f - 3 * f * f * f), w3 = 0.5 * (-f * f + f * f * f);
    // Phase within the symbol period: symbol m spans floor(m ts) .. floor((m + 1) ts) - 1.
    // I and Q side by side in one vector: per lane the same operations as the complex ones,
    // without their checks for infinities.
    using v2 = double __attribute__((vector_size(16)));
    const v2 W0 = {w0, w0}, W1 = {w1, w1}, W2 = {w2, w2}, W3 = {w3, w3}, flip = {1.0, -1.0};
    const double* xd = reinterpret_cast<const double*>(x.data());
    double* fc = reinterpret_cast<double*>(F.fc.data());
    double* f1 = F.f1.data();
    double* f2 = F.f2.data();
    int64_t* hits = F.hits.data();
    const double* pw = p.data();
    const int64_t last = F.P - 1;
    auto load = [](const double* a) {
        v2 v;
        std::memcpy(&v, a, sizeof v);
        return v;
    };
    int64_t ph = 1, m = 0, next = int64_t(std::floor(ts));
    for (int64_t k = 1; k < n; k++, ph++) {
        if (k >= next) {
            m++;
            ph = k - int64_t(std::floor(double(m) * ts));
            next = int64_t(std::floor(double(m + 1) * ts));
        }
        const double* d = xd + 2 * (k + i0 - 1);
        const v2 b = W0 * load(d) + W1 * load(d + 2) + W2 * load(d + 4) + W3 * load(d + 6);
        const size_t at = size_t(std::min<int64_t>(ph, last));
        // x[k] times the conjugate of b
        const v2 xk = load(xd + 2 * k), xs = {xk[1], xk[0]};
        const v2 br = {b[0], b[0]}, bi = {b[1], b[1]};
        const v2 prod = xk * br + (xs * bi) * flip;
        const v2 sum = load(fc + 2 * at) + prod;
        std::memcpy(fc + 2 * at, &sum, sizeof sum);
        f1[at] += pw[k];
        const v2 b2 = b * b;
        f2[at] += b2[0] + b2[1];
        hits[at]++;
    }
}

// The best window of the lag's length over the folded phases (circular sums).
inline LagResult best(const Fold& F, double fs, const wimaxLag_t& lag)
{
    LagResult r;
    const int64_t P = F.P;
    if (P < 2)
        return r;
    const double tu = lag.tuUs * 1e-6 * fs, ts = lag.tsUs * 1e-6 * fs;
    const int64_t W = std::min<int64_t>(P, std::max<int64_t>(1, std::llround((ts - tu) * lag.window)));
    cd sc = 0;
    double s1 = 0, s2 = 0;
    int64_t cnt = 0;
    for (int64_t j = 0; j < W; j++) {
        sc += F.fc[size_t(j)];
        s1 += F.f1[size_t(j)];
        s2 += F.f2[size_t(j)];
        cnt += F.hits[size_t(j)];
    }
    cd tc = 0;
    double t1 = 0, t2 = 0;
    for (int64_t j = 0; j < P; j++) {
        tc += F.fc[size_t(j)];
        t1 += F.f1[size_t(j)];
        t2 += F.f2[size_t(j)];
    }
    for (int64_t s = 0; s < P; s++) {
        if (s1 > 0 && s2 > 0) {
            const double rho2 = std::norm(sc) / (s1 * s2);
            const double r1 = t1 - s1, r2 = t2 - s2;
            const double rest = r1 > 0 && r2 > 0 ? std::norm(tc - sc) / (r1 * r2) : 0;
            if (rho2 > r.rho2 && 4 * rest < rho2) {
                r.rho2 = rho2;
                r.energy = s2 / double(std::max<int64_t>(cnt, 1));
            }
        }
        const size_t in = size_t((s + W) % P), out = size_t(s);
        sc += F.fc[in] - F.fc[out];
        s1 += F.f1[in] - F.f1[out];
        s2 += F.f2[in] - F.f2[out];
        cnt += F.hits[in] - F.hits[out];
    }
    return r;
}

[[gnu::noinline]] inline void correlate(Work& work, const uint32_t* in, int32_t n, double fs, int variant, uint32_t* out, uint32_t bwKhz)
{
    const int pairs = wimaxVariantPairs(variant);
    std::fill(out, out + 1 + 2 * pairs, 0u);
    if (n < 8)
        return;
    std::vector<cd>& x = work.x;
    std::vector<double>& p = work.p;
    x.resize(static_cast<size_t>(n));
    p.resize(static_cast<size_t>(n));
    double R = 0;
    for (int32_t k = 0; k < n; k++) {
        x[size_t(k)] = cd(static_cast<int16_t>(in[k] & 0xFFFF), static_cast<int16_t>(in[k] >> 16));
        p[size_t(k)] = std::norm(x[size_t(k)]);
        R += p[size_t(k)];
    }
    R /= n;
    LagResult res[WIMAX_MAXPAIRS];
    int nFolds = 0;
    double top = R;
    for (int i = 0; i < pairs; i++) {
        const int lag = wimaxVariantLags[variant & 3][i];
        // A lag whose class cannot count for this bandwidth is not worth computing.
        if (bwKhz && !wimaxAdmits(wimaxLagClass[lag], bwKhz))
            continue;
        // Lags of one profile differ only in their window: their products are folded once.
        Fold* F = nullptr;
        for (int j = 0; j < nFolds; j++)
            if (work.folds[j].tuUs == wimaxLags[lag].tuUs && work.folds[j].tsUs == wimaxLags[lag].tsUs)
                F = &work.folds[j];
        if (!F) {
            F = &work.folds[nFolds++];
            fold(*F, x, p, fs, wimaxLags[lag], wimaxLagClass[lag] == 5 ? 1 : kMinPeriods);
        }
        // A reference lag the window is too short for would leave the others unchecked: no result.
        if (F->P == 0 && wimaxLagClass[lag] == 5)
            return;
        res[i] = best(*F, fs, wimaxLags[lag]);
        top = std::max(top, res[i].energy);
    }
    if (top <= 0)
        return;
    // Energies scaled so the largest is 2^30; K = rho^2 (E R >> 31), so K / D is the normalised value.
    const double scale = std::ldexp(1.0, 30) / top;
    const uint64_t Ri = static_cast<uint64_t>(std::llround(R * scale));
    out[0] = static_cast<uint32_t>(Ri);
    for (int i = 0; i < pairs; i++) {
        const uint64_t Ei = static_cast<uint64_t>(std::llround(res[i].energy * scale));
        const double D = std::ldexp(double(Ei) * double(Ri), -31);
        out[1 + 2 * i] = static_cast<uint32_t>(std::min(std::llround(res[i].rho2 * D), 0xFFFFFFFFLL));
        out[2 + 2 * i] = static_cast<uint32_t>(Ei);
    }
}

// The band filter as one dot product per output, rounded by std::lround; its storage kept from
// call to call as the present one's is.
struct BandWork {
    std::vector<double> yr, yi, zr, zi;
    std::vector<uint32_t> out;
};
inline bool bandLimit(BandWork& work, const uint32_t* x, int32_t n, double fs, int32_t offsetKhz, uint32_t bwKhz)
{
    const double half = 0.6 * bwKhz * 1e3;
    if (n <= 0 || bwKhz == 0 || fs <= 0 || 2 * half >= 0.8 * fs)
        return false;
    const int taps = 2 * int(std::lround(16 * fs / 20e6)) + 1, mid = taps / 2;
    const double fc = (half + 1.65 * fs / taps) / fs;
    std::vector<double> h(static_cast<size_t>(taps));
    double sum = 0;
    for (int k = 0; k < taps; k++) {
        const double t = k - mid;
        const double sinc = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
        h[size_t(k)] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * k / (taps - 1)));
        sum += h[size_t(k)];
    }
    for (double& v : h)
        v /= sum;
    const size_t N = size_t(n), pad = size_t(mid);
    std::vector<double>& yr = work.yr;
    std::vector<double>& yi = work.yi;
    yr.assign(N + 2 * pad, 0.0);
    yi.assign(N + 2 * pad, 0.0);
    const double w = -2 * M_PI * offsetKhz * 1e3 / fs;
    const std::complex<double> step = std::polar(1.0, w);
    std::complex<double> rot = 1;
    for (size_t k = 0; k < N; k++) {
        if ((k & 1023) == 0)
            rot = std::polar(1.0, w * double(k));
        const std::complex<double> v = std::complex<double>(static_cast<int16_t>(x[k] & 0xFFFF), static_cast<int16_t>(x[k] >> 16)) * rot;
        yr[k + pad] = v.real();
        yi[k + pad] = v.imag();
        rot *= step;
    }
    std::vector<double>& zr = work.zr;
    std::vector<double>& zi = work.zi;
    zr.resize(N);
    zi.resize(N);
    double peak = 0;
    for (size_t k = 0; k < N; k++) {
        double ar = 0, ai = 0;
        for (int j = 0; j < taps; j++) {
            ar += h[size_t(j)] * yr[k + size_t(j)];
            ai += h[size_t(j)] * yi[k + size_t(j)];
        }
        zr[k] = ar;
        zi[k] = ai;
        peak = std::max({peak, std::abs(ar), std::abs(ai)});
    }
    const double scale = peak > 0 ? 16384.0 / peak : 1.0;
    work.out.resize(N);
    for (size_t k = 0; k < N; k++) {
        const auto i = static_cast<int16_t>(std::lround(zr[k] * scale));
        const auto q = static_cast<int16_t>(std::lround(zi[k] * scale));
        work.out[k] = uint16_t(i) | uint32_t(uint16_t(q)) << 16;
    }
    return true;
}

}  // namespace wimaxReference
