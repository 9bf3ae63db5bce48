#include "sensor/pwa/wifi/src/wifi_dsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kChipRate = 11e6;  // 802.11b
constexpr int kBarker[11] = {1, -1, 1, 1, -1, 1, 1, 1, -1, -1, -1};

// The legacy long training values on subcarriers -26..26.
constexpr int8_t kLtf[53] = {1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 0,
                             1, -1, -1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1};

// Training-tone offsets (in 1.25 MHz steps) of the short field: 20 MHz and the 40 MHz copy pair.
constexpr int kTones20[12] = {-6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6};
constexpr int kTones40[24] = {-14, -13, -12, -11, -10, -9, -7, -6, -5, -4, -3, -2, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};

// The receiver's decimation filter passes 90 % of the sample rate.
// A stop band [stopLo, stopHi] (when not empty) counts as stopped too.
bool passes(double hz, double fs, double stopLo = 0, double stopHi = 0)
{
    return hz >= -0.45 * fs && hz <= 0.45 * fs && !(stopHi > stopLo && hz >= stopLo && hz <= stopHi);
}

int16_t clip16(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768L, 32767L)); }

// The samples moved so that `mixHz` sits at zero. The products are written out as the complex
// ones compute them for finite values (the phasor and the samples always are), without their
// check for infinities on every sample.
std::vector<cplx> mixed(const uint32_t* iq, int32_t n, double mixHz, double fs)
{
    std::vector<cplx> x(static_cast<size_t>(std::max(n, 0)));
    const cplx w = std::polar(1.0, -2 * kPi * mixHz / fs);
    const double wr = w.real(), wi = w.imag();
    double pr = 1, pi = 0;
    for (int32_t k = 0; k < n; k++) {
        const double re = static_cast<int16_t>(iq[k] & 0xFFFF), im = static_cast<int16_t>(iq[k] >> 16);
        x[static_cast<size_t>(k)] = cplx(re * pr - im * pi, re * pi + im * pr);
        const double r = pr * wr - pi * wi;
        pi = pr * wi + pi * wr;
        pr = r;
        if ((k & 255) == 255) {
            const double m = std::abs(cplx(pr, pi));
            pr /= m;
            pi /= m;
        }
    }
    return x;
}

// The twiddles of a stage of `len` points, e^{-j 2 pi k / len} for k < len / 2, made by the
// running product the transform once turned within each block: the same values, worked out once
// for every block and call on the thread.
const std::vector<cplx>& twiddles(size_t len)
{
    thread_local std::vector<std::vector<cplx>> stages;
    size_t s = 0;
    while ((size_t(2) << s) < len)
        s++;
    if (stages.size() <= s)
        stages.resize(s + 1);
    std::vector<cplx>& t = stages[s];
    if (t.empty()) {
        const cplx w = std::polar(1.0, -2 * kPi / double(len));
        cplx p = 1;
        for (size_t k = 0; k < len / 2; k++) {
            t.push_back(p);
            p *= w;
        }
    }
    return t;
}

// In-place radix-2 transform (n a power of two). The products are written out as the complex
// ones compute them for finite values, without their check for infinities.
void fft(std::vector<cplx>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    double* const x = reinterpret_cast<double*>(a.data());
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t h = len / 2;
        const double* const w = reinterpret_cast<const double*>(twiddles(len).data());
        for (size_t i = 0; i < n; i += len) {
            double* const u = x + 2 * i;
            double* const v = x + 2 * (i + h);
            for (size_t k = 0; k < h; k++) {
                const double vr = v[2 * k] * w[2 * k] - v[2 * k + 1] * w[2 * k + 1];
                const double vi = v[2 * k] * w[2 * k + 1] + v[2 * k + 1] * w[2 * k];
                const double ur = u[2 * k], ui = u[2 * k + 1];
                u[2 * k] = ur + vr;
                u[2 * k + 1] = ui + vi;
                v[2 * k] = ur - vr;
                v[2 * k + 1] = ui - vi;
            }
        }
    }
}

// The samples (mixed by mixHz) with the stop band taken out: zeroed in the spectrum of the whole
// window.
void stopBand(std::vector<cplx>& x, const wifiDetectIn_t& in)
{
    if (!(in.stopHiHz > in.stopLoHz) || x.empty())
        return;
    const double fs = in.fsHz;
    size_t P = 1;
    while (P < x.size())
        P <<= 1;
    std::vector<cplx> a(P);
    std::copy(x.begin(), x.end(), a.begin());
    fft(a);
    for (size_t b = 0; b < P; b++) {
        double hz = in.mixHz + (b < P / 2 ? double(b) : double(b) - double(P)) * fs / double(P);
        hz -= fs * std::floor((hz + fs / 2) / fs);  // where the dwell's samples hold it
        if (hz >= in.stopLoHz && hz <= in.stopHiHz)
            a[b] = 0;
    }
    // The inverse through the forward transform of the conjugate.
    for (cplx& v : a)
        v = std::conj(v);
    fft(a);
    for (size_t k = 0; k < x.size(); k++)
        x[k] = std::conj(a[k]) / double(P);
}

// The spectrum of n samples from `at`, their carrier turned back by `hz`. A call's spectra are
// all turned by one offset over one length: the turns are made once for them (the same values).
std::vector<cplx> spectrum(const std::vector<cplx>& x, int32_t at, int32_t n, double hz, double fs)
{
    thread_local std::vector<cplx> turns;
    thread_local double turnsHz = 0, turnsFs = 0;
    if (turns.size() != static_cast<size_t>(n) || std::bit_cast<uint64_t>(turnsHz) != std::bit_cast<uint64_t>(hz) ||
        std::bit_cast<uint64_t>(turnsFs) != std::bit_cast<uint64_t>(fs)) {
        turns.resize(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; k++)
            turns[static_cast<size_t>(k)] = std::polar(1.0, -2 * kPi * hz * k / fs);
        turnsHz = hz;
        turnsFs = fs;
    }
    std::vector<cplx> a(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++)
        a[static_cast<size_t>(k)] = x[static_cast<size_t>(at + k)] * turns[static_cast<size_t>(k)];
    fft(a);
    return a;
}

// How well n samples from `at` repeat `lag` samples later (0..1).
double repeatsAt(const std::vector<cplx>& x, int32_t at, int32_t n, int32_t lag)
{
    cplx P = 0;
    double E1 = 0, E2 = 0;
    for (int32_t i = at; i < at + n && i + lag < static_cast<int32_t>(x.size()); i++) {
        P += x[static_cast<size_t>(i + lag)] * std::conj(x[static_cast<size_t>(i)]);
        E1 += std::norm(x[static_cast<size_t>(i)]);
        E2 += std::norm(x[static_cast<size_t>(i + lag)]);
    }
    return E1 > 0 && E2 > 0 ? std::abs(P) / std::sqrt(E1 * E2) : 0;
}

// A 40 MHz channel's data symbols fill it but for the three subcarriers about its centre (0.31
// MHz each side), where 20 MHz packets on its halves leave at least 2.5 MHz empty and a 20 MHz
// channel's own centre leaves one subcarrier. True when the symbols after a 20 MHz preamble show
// such a centre: its three subcarriers dark against subcarriers 2 to 12 (3.75 MHz) on either side
// (those the band passes; 2 and 3 at least), in most of the symbols the packet fills; *hzOut is
// then that centre, Hz from mixHz. Subcarriers 2 and 3 must be lit on both sides by themselves: a
// 20 MHz packet 10 MHz away ends 1.25 MHz short of subcarrier 2 (0.6 MHz for a high-throughput
// one), so its edge and a narrow signal a few MHz beyond the point would light the sides' means.
bool wideData(const std::vector<cplx>& x, int32_t n, const wifiDetectIn_t& in, double hz, int32_t stfAt, double* hzOut)
{
    const double fs = in.fsHz;
    const int32_t N = static_cast<int32_t>(std::lround(3.2e-6 * fs));
    // The bin of subcarrier k (signed, from the spectrum's zero: mixHz + hz), -1 where the
    // receiver's filter stops it.
    auto binOf = [&](int32_t k) { return passes(in.mixHz + hz + k * fs / N, fs, in.stopLoHz, in.stopHiHz) ? (k % N + N) % N : -1; };
    // The subcarriers of the band (the spectrum's zero may lie far from the dwell's centre).
    const int32_t kLo = static_cast<int32_t>(std::ceil((-0.45 * fs - in.mixHz - hz) * N / fs));
    const int32_t kHi = static_cast<int32_t>(std::floor((0.45 * fs - in.mixHz - hz) * N / fs));
    // Symbols on the legacy grid (4 us from the signal field at 16 us) from 32 us on, where an
    // HT-mixed packet's own training and data begin; each transform starts 0.4 us into its
    // symbol's guard, so a timing error of that much costs no leakage.
    std::vector<std::vector<double>> power;
    std::vector<double> level;  // each symbol's mean power over its strongest quarter of bins
    for (int32_t m = 4;; m++) {
        const int32_t at = stfAt + static_cast<int32_t>(std::lround((16.4e-6 + 4e-6 * m) * fs));
        if (at < 0 || at + N > n)
            break;
        const std::vector<cplx> Y = spectrum(x, at, N, hz, fs);
        std::vector<double> p(static_cast<size_t>(N));
        std::vector<double> passed;
        for (int32_t k = kLo; k <= kHi; k++)
            if (const int32_t b = binOf(k); b >= 0) {
                p[static_cast<size_t>(b)] = std::norm(Y[static_cast<size_t>(b)]);
                passed.push_back(p[static_cast<size_t>(b)]);
            }
        power.push_back(std::move(p));
        level.push_back(wifiStrongestQuarterMean(passed));
    }
    const double strongest = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
    if (strongest <= 0)
        return false;
    // Every subcarrier the scan looks at has its bin worked out once, not once per centre and
    // symbol (the scan is most of the detector's time).
    constexpr int32_t kReach = 12;
    std::vector<int32_t> binTable(static_cast<size_t>(std::max(kHi - kLo + 1 + 2 * kReach, 0)));
    for (int32_t k = kLo - kReach; k <= kHi + kReach; k++)
        binTable[static_cast<size_t>(k - kLo + kReach)] = binOf(k);
    double bestScore = 0;
    for (int32_t c = kLo + 3; c <= kHi - 3; c++) {
        const int32_t* const around = binTable.data() + (c - kLo + kReach);  // around[k]: subcarrier c + k
        if (around[-3] < 0 || around[3] < 0)
            continue;
        int symbols = 0, shown = 0;
        double score = 0;
        for (size_t m = 0; m < power.size(); m++) {
            if (level[m] < 0.3 * strongest)
                continue;
            const std::vector<double>& p = power[m];
            auto mean = [&](int32_t from, int32_t to) {
                double sum = 0;
                int bins = 0;
                for (int32_t k = from; k <= to; k++)
                    if (const int32_t b = around[k]; b >= 0) {
                        sum += p[static_cast<size_t>(b)];
                        bins++;
                    }
                return bins ? sum / bins : 0.0;
            };
            const double lit = std::min(mean(-12, -2), mean(2, 12)), hole = mean(-1, 1);
            const double inner = std::min(mean(-3, -2), mean(2, 3));
            symbols++;
            if (lit >= 0.3 * level[m] && inner >= 0.2 * level[m] && hole <= 0.2 * lit) {
                shown++;
                score += lit / level[m];
            }
        }
        if (symbols >= 2 && 4 * shown >= 3 * symbols && score > bestScore) {
            bestScore = score;
            *hzOut = hz + c * fs / N;
        }
    }
    return bestScore > 0;
}

}  // namespace

double wifiStrongestQuarterMean(std::vector<double>& v)
{
    // Only the top quarter is put in order (a symbol's whole sort was a tenth of the detector).
    const size_t top = std::max<size_t>(v.size() / 4, 1), kept = std::min(top, v.size());
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept) - (kept > 0), v.end(), std::greater<>());
    std::sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept), std::greater<>());
    double sum = 0;
    for (size_t i = 0; i < kept; i++)
        sum += v[i];
    return sum / double(top);
}

wifiShortFieldPeak_t wifiShortFieldPeak(const std::vector<cplx>& x, int32_t L, int32_t W, int32_t last)
{
    // The correlation |P| / sqrt(E1 E2) takes a hypot a position. The scan keeps its square
    // |P|^2 / (E1 E2) instead, within a few units of the last place of the square of it, and
    // works the exact value out only where that cannot decide: the best and the first position
    // within 90 % of it are those the exact values give.
    thread_local std::vector<double> sq;
    thread_local std::vector<cplx> acc;
    thread_local std::vector<double> e1, e2;
    const size_t positions = static_cast<size_t>(last) + 1;
    sq.resize(positions);
    acc.resize(positions);
    e1.resize(positions);
    e2.resize(positions);
    cplx P = 0;
    double E1 = 0, E2 = 0;
    for (int32_t i = 0; i < W; i++) {
        P += x[i + L] * std::conj(x[i]);
        E1 += std::norm(x[i]);
        E2 += std::norm(x[i + L]);
    }
    double bestSq = 0;
    for (int32_t m = 0;; m++) {
        const double q = E1 * E2;
        sq[m] = q > 0 ? std::norm(P) / q : 0;
        acc[m] = P;
        e1[m] = E1;
        e2[m] = E2;
        bestSq = std::max(bestSq, sq[m]);
        if (m == last)
            break;
        P += x[m + W + L] * std::conj(x[m + W]) - x[m + L] * std::conj(x[m]);
        E1 += std::norm(x[m + W]) - std::norm(x[m]);
        E2 += std::norm(x[m + W + L]) - std::norm(x[m + L]);
        E1 = std::max(E1, 0.0);
        E2 = std::max(E2, 0.0);
    }
    auto exact = [&](size_t m) {
        const double den = std::sqrt(e1[m] * e2[m]);
        return den > 0 ? std::abs(acc[m]) / den : 0;
    };
    constexpr double kMargin = 1e-9;  // far over the squares' rounding, far under any real step
    double best = 0;
    for (size_t m = 0; m < positions; m++)
        if (sq[m] >= bestSq * (1 - kMargin))
            best = std::max(best, exact(m));
    const double at90 = 0.9 * best, below = at90 * at90 * (1 - kMargin);
    size_t at = 0;
    while (sq[at] < below || exact(at) < at90)
        at++;
    return wifiShortFieldPeak_t{static_cast<int32_t>(at), best, acc[at], e1[at] / W};
}

namespace {

// Where the field begins: back from `at` (up to ten periods) while the power of each quarter
// period stays over a quarter of the plateau's.
int32_t fieldStart(const std::vector<cplx>& x, int32_t at, int32_t L, double plateau)
{
    const int32_t q = L / 4;
    int32_t start = at;
    for (int32_t k = at; k >= q && at - k < 10 * L; k--) {
        double e = 0;
        for (int32_t j = k - q; j < k; j++)
            e += std::norm(x[j]);
        if (e / q < plateau / 4)
            break;
        start = k - q;
    }
    return start;
}

// The carrier offset: coarse (e1) from the short field's lag product, refined (ref) on the long
// field where the samples hold it, both in 1/32768 of the short field's tone step; fineHz the
// two combined.
struct CarrierOffset {
    int16_t e1;
    int16_t ref;
    double fineHz;
};

CarrierOffset carrierOffset(const std::vector<cplx>& x, int32_t n, cplx acc, int32_t start, int32_t L, int slow,
                            double fs, wifiDetectOut_t* out)
{
    const double coarseHz = std::arg(acc) / (2 * kPi * L / fs);
    const int16_t e1 = clip16(coarseHz / (625e3 / slow) * 32768);
    int16_t ref = static_cast<int16_t>(4 * e1);
    const int32_t lag2 = 4 * L, ltfFrom = start + static_cast<int32_t>(std::lround(8.4e-6 * slow * fs));
    const int32_t ltfLen = static_cast<int32_t>(std::lround(4.0e-6 * slow * fs));
    if (ltfFrom + ltfLen + lag2 <= n) {
        cplx P2 = 0;
        for (int32_t i = ltfFrom; i < ltfFrom + ltfLen; i++)
            P2 += x[i + lag2] * std::conj(x[i]);
        if (std::abs(P2) > 0)
            ref = static_cast<int16_t>(static_cast<int32_t>(std::lround(std::arg(P2) / kPi * 32768)));
        out->ltfAt = start + static_cast<int32_t>(std::lround(8e-6 * slow * fs));
    }
    const int32_t fine = e1 + (static_cast<int16_t>(ref - 4 * e1) >> 2);
    return CarrierOffset{e1, ref, fine * (625e3 / slow) / 32768};
}

// The short field's spectrum over four periods, its carrier corrected, has its tones on every
// fourth bin: G holds those L grid points' powers (point j at mixHz + j x fs / L).
struct ToneGrid {
    std::vector<double> G;
    double total = 0;
    int32_t L = 0;
    double grid = 0;  // Hz between grid points
    bool cut = false;  // the field repeats cleanly enough to be taken cut by the band's edge
};

ToneGrid toneGrid(const std::vector<cplx>& x, int32_t from, int32_t L, double fineHz, double fs, bool cut)
{
    const int32_t W = 4 * L;
    const std::vector<cplx> Y = spectrum(x, from, W, fineHz, fs);
    ToneGrid g;
    g.G.resize(static_cast<size_t>(L));
    for (int32_t j = 0; j < L; j++) {
        g.G[j] = std::norm(Y[static_cast<size_t>(4 * j)]);
        g.total += g.G[j];
    }
    g.L = L;
    g.grid = fs / L;
    g.cut = cut;
    return g;
}

// The share of the grid's power on a channel's tones when it is centred at grid point c (taken
// where its centre lies inside the band), counting only tones the receiver's filter passes; 0
// when too few of its tones lie in the band or carry power. *lo and *hi: the power below and
// above the centre.
double litShare(const ToneGrid& g, const wifiDetectIn_t& in, const int* tones, int nt, int32_t c, double* lo, double* hi)
{
    const double fs = in.fsHz;
    const int32_t L = g.L;
    int32_t cs = c;
    while (in.mixHz + cs * g.grid >= fs / 2)
        cs -= L;
    while (in.mixHz + cs * g.grid < -fs / 2)
        cs += L;
    double sum = 0, sLo = 0, sHi = 0, mean = 0;
    int inBand = 0;
    for (int t = 0; t < nt; t++)
        if (passes(in.mixHz + (cs + tones[t]) * g.grid, fs, in.stopLoHz, in.stopHiHz)) {
            mean += g.G[((c + tones[t]) % L + L) % L];
            inBand++;
        }
    *lo = *hi = 0;
    // Two thirds of the channel's tones at least must lie in the band; a third will do for a
    // field that repeats cleanly: a frame cut by the band's edge.
    if (inBand * 3 < nt * (g.cut ? 1 : 2))
        return 0.0;
    mean /= inBand;
    int on = 0;
    for (int t = 0; t < nt; t++) {
        if (!passes(in.mixHz + (cs + tones[t]) * g.grid, fs, in.stopLoHz, in.stopHiHz))
            continue;
        const double v = g.G[((c + tones[t]) % L + L) % L];
        sum += v;
        (tones[t] < 0 ? sLo : sHi) += v;
        on += v >= 0.1 * mean;
    }
    *lo = sLo;
    *hi = sHi;
    // Most tones must carry power: a carrier or a narrow signal fills one or two.
    return on * 4 >= inBand * 3 ? sum / g.total : 0.0;
}

// Width and whole-step offset from the training tones: the best-lit 20 MHz and (at 20 MHz
// periods) 40 MHz tone sets decide the type; a 20 MHz preamble is then checked for 40 MHz data.
void nameWidth(const std::vector<cplx>& x, int32_t n, const wifiDetectIn_t& in, int slow, const ToneGrid& g,
               int32_t start, const CarrierOffset& off, wifiDetectOut_t* out)
{
    const int32_t L = g.L;
    double f20 = 0, f40 = 0;
    int32_t c20 = 0, c40 = 0;
    for (int32_t c = 0; c < L; c++) {
        double lo, hi;
        const double f = litShare(g, in, kTones20, 12, c, &lo, &hi);
        if (f > f20) {
            f20 = f;
            c20 = c;
        }
        if (slow == 1 && L == 32) {
            const double v = litShare(g, in, kTones40, 24, c, &lo, &hi);
            if (std::min(lo, hi) >= 0.25 * (lo + hi) && v > f40) {
                f40 = v;
                c40 = c;
            }
        }
    }
    if (f40 >= 0.6 && f40 >= f20 + 0.15) {
        // 40 MHz: the estimator steps by 2.5 MHz, so e holds the offset modulo that.
        const int32_t c = c40 >= L / 2 ? c40 - L : c40;
        double hz = c * 1.25e6 + off.fineHz;
        hz -= 2.5e6 * std::floor((hz + 1.25e6) / 2.5e6);
        out->type = 1;
        out->e = clip16(hz / 1.25e6 * 32768);
        out->refine = static_cast<int16_t>(4 * out->e);
        out->chanStep = c40;
        out->fineHz = off.fineHz;
    } else if (f20 >= 0.6) {
        out->chanStep = c20;
        out->fineHz = off.fineHz;
        out->type = slow == 1 ? 2 : slow == 2 ? 4 : 5;
        out->e = off.e1;
        out->refine = off.ref;
        double wideHz = 0;
        if (slow == 1 && wideData(x, n, in, off.fineHz, start, &wideHz)) {
            out->wide = 1;
            out->wideKhz = clip16(wideHz / 1e3);
        }
    } else {
        out->quality = std::min(out->quality, 127);
    }
}

// The detector for one channel width: the 20 MHz preamble on a clock `slow` times slower (1, 2
// or 4: 20 or 40, 10 and 5 MHz channels). Leaves out->type 0 when it finds none.
void detectAt(const std::vector<cplx>& x, int32_t n, const wifiDetectIn_t& in, int slow, wifiDetectOut_t* out)
{
    *out = wifiDetectOut_t{};
    const double fs = in.fsHz;
    const int32_t L = static_cast<int32_t>(std::lround(0.8e-6 * slow * fs));  // short-field period
    const int32_t W = 4 * L;
    const int32_t last = std::min(in.search, n - W - L);  // last position searched
    if (last <= 0)
        return;

    // 1. Lag-L autocorrelation over W samples, running; the first position within 90 % of the
    // best holds the short field.
    const wifiShortFieldPeak_t peak = wifiShortFieldPeak(x, L, W, last);
    out->quality = std::min(255, static_cast<int>(peak.best * 256));
    // The repeating part of the field must also carry the threshold's power.
    if (peak.best < 0.5 || std::abs(peak.acc) / W < in.threshold) {
        out->quality = std::min(out->quality, 127);
        return;
    }

    // 2. Where the field begins.
    const int32_t start = fieldStart(x, peak.at, L, peak.power);
    // A 10 or 5 MHz short field does not repeat at the 20 MHz period (its tones turn by odd
    // quarters or halves in 0.8 us); a 20 or 40 MHz one does, however little of it the band
    // passes, and its long field then repeats at the longer clock's period as well.
    if (slow > 1 && repeatsAt(x, peak.at, W, L / slow) >= 0.4) {
        out->quality = std::min(out->quality, 127);
        return;
    }
    out->stfAt = start;
    out->level = clip16(std::sqrt(peak.power));

    // 3. Carrier offset from the short field (within +-1/(2 x 0.8 us)), refined on the long field.
    const CarrierOffset off = carrierOffset(x, n, peak.acc, start, L, slow, fs, out);

    // 4. Width and whole-step offset from the training tones.
    const int32_t from = start + L;
    if (from + W > n)
        return;
    const ToneGrid g = toneGrid(x, from, L, off.fineHz, fs, peak.best >= 0.8);
    if (g.total <= 0)
        return;
    nameWidth(x, n, in, slow, g, start, off, out);
}

// 802.11b's preamble: DBPSK symbols of 1 us, each the same 11-chip Barker word. The product of
// samples 1 us apart is the symbol pair's sign times the carrier's turn over 1 us; squared, the
// sign drops out and twice the turn remains, the same for every sample (so the offset is known
// modulo 500 kHz). A carrier or a slow FSK signal does the same, but unlike spread chips it still
// correlates with itself three chips later.
void detectDsss(const std::vector<cplx>& x, int32_t n, const wifiDetectIn_t& in, wifiDetectOut_t* out)
{
    *out = wifiDetectOut_t{};
    const int32_t D = static_cast<int32_t>(std::lround(1e-6 * in.fsHz));
    const int32_t lag = static_cast<int32_t>(std::lround(3 / kChipRate * in.fsHz));
    if (n < 4 * D)
        return;
    cplx S = 0, R = 0;
    double E = 0, E0 = 0;
    for (int32_t t = 0; t + D < n; t++) {
        const cplx p = x[t + D] * std::conj(x[t]);
        S += p * p;
        E += std::norm(p);
    }
    for (int32_t t = 0; t + lag < n; t++) {
        R += x[t + lag] * std::conj(x[t]);
        E0 += std::norm(x[t]);
    }
    if (E <= 0 || E0 <= 0)
        return;
    const double q = std::abs(S) / E, chip = std::abs(R) / E0;
    // The coherent part of the squared products is the symbols' power squared.
    const double power = std::sqrt(std::abs(S) / double(n - D));
    out->quality = std::min(255, static_cast<int>(q * 256));
    if (q < 0.5 || chip >= 0.3 || power < in.threshold) {
        out->quality = std::min(out->quality, 127);
        return;
    }
    // The offset within +-250 kHz, in 1/40 of the estimator's unit (20 MHz / 32768): 15 bits.
    const double hz = std::arg(S) / (4 * kPi * 1e-6);
    out->type = 3;
    out->e = static_cast<int16_t>(std::clamp<long>(std::lround(hz / (20e6 / 32768) * 40), -16383, 16383));
    out->refine = static_cast<int16_t>(4 * out->e);
    out->level = clip16(std::sqrt(E0 / n));
    out->stfAt = 0;
    out->ltfAt = 0;
}

// The offset estimator tries 16 centres a sixteenth of the channel's width apart, from half a
// width below the analysis centre (Hz from it: -W/2 .. 7W/16), each on the short field's grid.
// A 20, 10 or 5 MHz preamble whose tones lie further off belongs to a packet beside the pulse
// (a 40 Msample/s dwell holds two 20 MHz channels): no hypothesis holds it, and the best of the
// others is noise.
bool withinReach(const wifiDetectOut_t& r, const wifiDetectIn_t& in, int slow)
{
    if (r.type == 1 || r.type == 3)
        return true;
    const double fs = in.fsHz;
    const int32_t L = static_cast<int32_t>(std::lround(0.8e-6 * slow * fs));
    const double grid = fs / L;
    // The grid point as the band holds it: its centre within the dwell's samples.
    int32_t c = r.chanStep;
    while (in.mixHz + c * grid >= fs / 2)
        c -= L;
    while (in.mixHz + c * grid < -fs / 2)
        c += L;
    return c >= -8 && c <= 7;
}

// A short field repeats every period, so over four periods its power lies on the grid points
// alone, tone by tone. A carrier or an FSK run beside other senders' data (which fills every
// point of the transform) lights one tone so and the others only as the data does: most tones
// of the channel must stand 6 dB over the points between them.
bool shortFieldRepeats(const std::vector<cplx>& x, int32_t n, const wifiDetectIn_t& in, int slow, const wifiDetectOut_t& r)
{
    if (r.type == 3)
        return true;
    const double fs = in.fsHz;
    const int32_t L = static_cast<int32_t>(std::lround(0.8e-6 * slow * fs)), W = 4 * L;
    const int32_t from = r.stfAt + L;
    if (r.stfAt < 0 || from + W > n)
        return true;
    const double grid = fs / L;
    const std::vector<cplx> Y = spectrum(x, from, W, r.fineHz, fs);
    int32_t cs = r.chanStep;
    while (in.mixHz + cs * grid >= fs / 2)
        cs -= L;
    while (in.mixHz + cs * grid < -fs / 2)
        cs += L;
    int inBand = 0, repeating = 0;
    const int* tones = r.type == 1 ? kTones40 : kTones20;
    for (int i = 0, nt = r.type == 1 ? 24 : 12; i < nt; i++) {
        const int t = tones[i];
        if (!passes(in.mixHz + (cs + t) * grid, fs, in.stopLoHz, in.stopHiHz))
            continue;
        const int32_t b = 4 * (((r.chanStep + t) % L + L) % L);
        auto at = [&](int32_t k) { return std::norm(Y[static_cast<size_t>(((b + k) % W + W) % W)]); };
        inBand++;
        repeating += at(0) >= at(-2) + at(-1) + at(1) + at(2);  // 4 x their mean
    }
    return repeating * 4 >= inBand * 3;
}

}  // namespace

void wifiDetect(const uint32_t* iq, int32_t n, const wifiDetectIn_t& in, wifiDetectOut_t* out)
{
    *out = wifiDetectOut_t{};
    const int32_t L = static_cast<int32_t>(std::lround(0.8e-6 * in.fsHz));
    if ((L != 16 && L != 32) || !iq || n <= 0)
        return;
    std::vector<cplx> x = mixed(iq, n, in.mixHz, in.fsHz);
    stopBand(x, in);
    // A 20 MHz short field repeats at 1.6 and 3.2 us as well, so the shortest period is tried
    // first; a 10 or 5 MHz field does not repeat at the shorter periods.
    for (int slow : {1, 2, 4}) {
        wifiDetectOut_t r;
        detectAt(x, n, in, slow, &r);
        if (r.type != 0 && (!withinReach(r, in, slow) || !shortFieldRepeats(x, n, in, slow, r))) {
            // Another sender's preamble (its own pulse names its channel), or no preamble.
            out->quality = std::min(r.quality, 127);
            return;
        }
        if (r.type != 0) {
            *out = r;
            return;
        }
        out->quality = std::max(out->quality, std::min(r.quality, 127));
    }
    wifiDetectOut_t r;
    detectDsss(x, n, in, &r);
    if (r.type != 0)
        *out = r;
    else
        out->quality = std::max(out->quality, r.quality);
}

namespace {

// 802.11b: each hypothesis despreads the samples with the Barker word (first half) or with the
// word reversed, the spectrum of the word mirrored (second half). P / Q is the share of the
// samples' energy the despreader gathers at its best symbol timing; a hypothesis 500 kHz off
// turns the carrier by half a turn across each symbol and gathers about 40 %.
void dsssOffset(const uint32_t* iq, int32_t n, const wifiOffsetIn_t& in, int16_t* out)
{
    const double fs = in.fsHz;
    const int32_t D = static_cast<int32_t>(std::lround(1e-6 * fs));
    const int32_t from = std::max(in.ltfAt, 0);
    const int32_t symbols = std::min<int32_t>(40, (n - from) / D - 1);
    if (!iq || D <= 0 || symbols < 8)
        return;
    const int32_t len = symbols * D;
    const double unitHz = in.widthKhz * 1e3 / 32768;
    const std::vector<cplx> x0 = mixed(iq, n, in.mixHz + in.start * unitHz, fs);
    double energy = 0;
    for (int32_t t = from; t < from + len + D; t++)
        energy += std::norm(x0[t]);
    const int16_t position = clip16(double(from) * in.ticksPerSample);
    std::vector<cplx> xk(static_cast<size_t>(len + D));
    std::vector<double> gathered(static_cast<size_t>(D));
    for (int h = 0; h < 2; h++) {
        std::vector<int> taps(static_cast<size_t>(D));
        for (int32_t s = 0; s < D; s++) {
            const int chip = static_cast<int>(s * kChipRate / fs);
            taps[s] = kBarker[h ? 10 - chip : chip];
        }
        for (int32_t k = 0; k < in.perHalf; k++) {
            const cplx w = std::polar(1.0, -2 * kPi * k * in.step * unitHz / fs);
            cplx p = 1;
            for (int32_t t = 0; t < len + D; t++, p *= w)
                xk[t] = x0[from + t] * p;
            std::fill(gathered.begin(), gathered.end(), 0.0);
            for (int32_t t = 0; t < len; t++) {
                cplx y = 0;
                for (int32_t s = 0; s < D; s++)
                    y += double(taps[s]) * xk[t + s];
                gathered[t % D] += std::norm(y);
            }
            const double best = *std::max_element(gathered.begin(), gathered.end());
            // Each despread value gathers at most D times the energy of its D samples.
            const double share = energy > 0 ? best / (double(D) * energy) : 0;
            int16_t* e = out + 4 * (h * in.perHalf + k);
            e[0] = clip16(std::min(share, 1.0) * 16384);
            e[1] = 0;
            e[2] = position;
            e[3] = 16384;
        }
    }
}

}  // namespace

void wifiOffset(const uint32_t* iq, int32_t n, const wifiOffsetIn_t& in, int16_t* out)
{
    const int32_t entries = 2 * std::max(in.perHalf, 0);
    std::fill(out, out + 4 * entries, int16_t(0));
    if (in.type == 3) {
        dsssOffset(iq, n, in, out);
        return;
    }
    const double fs = in.fsHz;
    // 10 and 5 MHz channels: the 20 MHz preamble on a half or quarter clock.
    const int slow = in.type == 4 ? 2 : in.type == 5 ? 4 : 1;
    const double spacing = 312.5e3 / slow;
    const int32_t N = static_cast<int32_t>(std::lround(3.2e-6 * slow * fs));  // one long symbol
    const int32_t at = in.ltfAt + static_cast<int32_t>(std::lround(2.4e-6 * slow * fs));
    if ((in.type != 1 && in.type != 2 && in.type != 4 && in.type != 5) || (N != 64 * slow && N != 128 * slow) || !iq ||
        in.ltfAt < 0 || at + N > n)
        return;
    // The reference tones over -N/2..N/2-1 (`spacing` apart): 20 MHz (or 10 or 5), or the 40 MHz
    // copy pair with its upper half turned by 90 degrees.
    std::vector<cplx> ref(static_cast<size_t>(N));
    auto put = [&](int k, cplx v) {
        if (k >= -N / 2 && k < N / 2)
            ref[static_cast<size_t>(k + N / 2)] = v;
    };
    for (int k = -26; k <= 26; k++) {
        if (in.type != 1) {
            put(k, kLtf[k + 26]);
        } else {
            put(k - 32, kLtf[k + 26]);
            put(k + 32, cplx(0, 1) * double(kLtf[k + 26]));
        }
    }
    const double unitHz = in.widthKhz * 1e3 / 32768;
    const std::vector<cplx> x = mixed(iq, n, in.mixHz + in.start * unitHz, fs);
    const std::vector<cplx> Y = spectrum(x, at, N, 0, fs);
    // Tone a of a channel `shift` bins up; with the spectrum inverted the transmitter's tone a
    // lies at shift - a and comes conjugated.
    auto bin = [&](int32_t a, int32_t shift, bool inverted) {
        const int32_t i = ((inverted ? shift - a : shift + a) % N + N) % N;
        return inverted ? std::conj(Y[static_cast<size_t>(i)]) : Y[static_cast<size_t>(i)];
    };
    // Does tone a of the hypothesis lie where the receiver's filter passes it?
    const double mixTotal = in.mixHz + in.start * unitHz;
    // A 40 MHz channel fills the band and its halves are told apart only by the 90-degree turn
    // between them, so every tone is compared; a 20 MHz channel near the band's edge is judged
    // on the tones the filter passes.
    auto inBand = [&](int32_t a, int32_t shift, bool inverted) {
        return in.type == 1 || passes(mixTotal + (inverted ? shift - a : shift + a) * spacing, fs, in.stopLoHz, in.stopHiHz);
    };
    double refAll = 0;
    for (const cplx& r : ref)
        refAll += std::norm(r);
    const double stepBins = in.step * unitHz / spacing;
    const int16_t position = clip16(double(in.ltfAt) * in.ticksPerSample);
    for (int h = 0; h < 2; h++) {
        for (int32_t k = 0; k < in.perHalf; k++) {
            const int32_t shift = static_cast<int32_t>(std::lround(k * stepBins));
            // Adjacent tone pairs against the reference give the timing error's phase step, the
            // same for every pair; with it taken out, the tones are matched coherently, so the
            // 40 MHz halves must also keep their 90-degree turn.
            cplx D = 0;
            for (int32_t a = -N / 2; a + 1 < N / 2; a++) {
                const cplx r0 = ref[static_cast<size_t>(a + N / 2)], r1 = ref[static_cast<size_t>(a + 1 + N / 2)];
                if (std::norm(r0) == 0 || std::norm(r1) == 0 || !inBand(a, shift, h == 1) || !inBand(a + 1, shift, h == 1))
                    continue;
                D += bin(a, shift, h == 1) * std::conj(bin(a + 1, shift, h == 1)) * std::conj(r0) * r1;
            }
            const cplx turn = std::abs(D) > 0 ? D / std::abs(D) : cplx(1);  // e^{-j step}
            cplx C = 0, ramp = 1;
            double ey = 0, er = 0;
            for (int32_t a = -N / 2; a < N / 2; a++, ramp *= turn) {
                const cplx r = ref[static_cast<size_t>(a + N / 2)];
                if (std::norm(r) == 0 || !inBand(a, shift, h == 1))
                    continue;
                const cplx y = bin(a, shift, h == 1);
                C += y * std::conj(r) * ramp;
                ey += std::norm(y);
                er += std::norm(r);
            }
            // A hypothesis with most of its channel outside the band is not judged, except that a
            // frame cut by the band's edge is placed on the quarter the band passes (the test of a
            // neighbouring half, one hypothesis, still needs half of it).
            const double norm = (in.perHalf > 1 ? 4 : 2) * er >= refAll ? std::sqrt(ey * er) : 0;
            int16_t* e = out + 4 * (h * in.perHalf + k);
            e[0] = norm > 0 ? clip16(std::abs(C) / norm * 16384) : 0;
            e[1] = 0;
            e[2] = position;
            e[3] = norm > 0 ? 16384 : 0;
        }
    }
}
