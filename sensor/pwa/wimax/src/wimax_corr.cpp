#include "sensor/pwa/wimax/src/wimax_corr.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "sensor/pwa/wimax/src/wimax.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/dspm_prog.h"

static_assert(offsetof(dspm_call_t, Param) % alignof(wimaxParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(wimaxParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

// The profiles behind the classes (useful symbol / symbol period, microseconds):
//   class 0: 32 / 40 (256 points at 8 MHz, guard 1/4)      class 1: 91.43 / 102.86 (10.9375 kHz, guard 1/8)
//   class 2 and 6: 64 / 80 (256 points at 4 MHz, guard 1/4) class 3: 128 / 144 (7.8125 kHz, guard 1/8)
//   class 4: 102.4 / 115.2 (9.765625 kHz, guard 1/8)
// A class's lags differ in their window (the whole guard, the half, three quarters), so a burst
// of the profile makes all of them strong at once. Class 5 lags lie off every profile.
namespace {
constexpr double kM = 1e3 / 10.9375, kMs = kM * 9 / 8;
}
const wimaxLag_t wimaxLags[WIMAX_NLAGS] = {
    {32, 40, 0.5},     {32, 40, 1},       {32, 40, 0.75},  {32, 40, 0.6},    // 0-3: class 0
    {kM, kMs, 0.5},                                                          // 4: class 1
    {64, 80, 0.75},                                                          // 5: class 2
    {128, 144, 0.5},                                                         // 6: class 3
    {102.4, 115.2, 0.5},                                                     // 7: class 4
    {64, 80, 0.6},                                                           // 8: class 2
    {kM, kMs, 1},                                                            // 9: class 1
    {128, 144, 1},                                                           // 10: class 3
    {102.4, 115.2, 1},                                                       // 11: class 4
    {kM, kMs, 0.75},                                                         // 12: class 1
    {128, 144, 0.75},                                                        // 13: class 3
    {102.4, 115.2, 0.75},                                                    // 14: class 4
    {20, 22.5, 1},     {44, 49.5, 1},     {76, 85.5, 1},   {52, 58.5, 1},    // 15-18: class 5
    {110, 123.75, 1},  {120, 135, 1},     {152, 171, 1},   {176, 198, 1},    // 19-22: class 5
    {84, 94.5, 1},                                                           // 23: class 5
    {64, 80, 0.5},     {64, 80, 1},                                          // 24-25: class 6
    {26, 29.25, 1},    {200, 225, 1},                                        // 26-27: class 5
};
const int8_t wimaxLagClass[WIMAX_NLAGS] = {0, 0, 0, 0, 1, 2, 3, 4, 2, 1, 3, 4, 1, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 5, 5};
const int8_t wimaxVariantLags[4][WIMAX_MAXPAIRS] = {
    {0, 27, 1, 23, 2, 3, 26, -1},
    {15, 4, 16, 9, 17, 12, -1, -1},
    {24, 18, 25, 19, 5, 8, 20, -1},
    {21, 6, 7, 22, 10, 11, 13, 14},
};

int wimaxVariantPairs(int v)
{
    int n = 0;
    while (n < WIMAX_MAXPAIRS && wimaxVariantLags[v & 3][n] >= 0)
        n++;
    return n;
}

bool wimaxAdmits(int cls, uint32_t bw)
{
    switch (cls) {
    case 0: return bw >= 4000 && bw <= 10000;
    case 1: return bw >= 2000 && bw <= 10000;
    case 2: return bw >= 2000 && bw <= 5000;
    case 3: return bw >= 3500 && bw <= 8750;
    case 4: return bw >= 1400 && bw <= 7000;
    case 6: return bw >= 2000 && bw <= 5000;
    default: return true;
    }
}

bool wimaxVariantAdmits(int variant, uint32_t bw)
{
    const int pairs = wimaxVariantPairs(variant);
    for (int i = 0; i < pairs; i++) {
        const int cls = wimaxLagClass[wimaxVariantLags[variant & 3][i]];
        if (cls != 5 && wimaxAdmits(cls, bw))
            return true;
    }
    return false;
}

// Built once for the baseline and once for AVX2 (no FMA, so no product is fused into a sum: the
// lanes do exactly the scalar operations), the processor's choice taken at load time.
#if defined(__x86_64__) && defined(__GNUC__)
#define WIMAX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WIMAX_VECTOR_CLONES
#endif

namespace {

// Blocks of four times 1024 samples the mixer takes at one call.
constexpr size_t kMaxGroups = 16;

// z[k] = the taps' products with y[k..k+taps) summed in tap order, as one dot product per output
// sums them. Sixteen outputs at a time stay in registers over all the taps (four vectors of four),
// the lanes doing exactly the scalar operations; the rest one at a time.
WIMAX_VECTOR_CLONES void firBlock(const double* __restrict h, int taps, const double* __restrict y, double* __restrict z,
                                  size_t n)
{
    using v4 = double __attribute__((vector_size(32)));
    // Vectors stay inside this function: passing one to a helper changes the call's ABI under the default clone.
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        v4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, b;
        const double* yk = y + k;
        for (int j = 0; j < taps; j++) {
            const double c = h[j];
            std::memcpy(&b, yk + j, sizeof b);
            a0 += c * b;
            std::memcpy(&b, yk + j + 4, sizeof b);
            a1 += c * b;
            std::memcpy(&b, yk + j + 8, sizeof b);
            a2 += c * b;
            std::memcpy(&b, yk + j + 12, sizeof b);
            a3 += c * b;
        }
        std::memcpy(z + k, &a0, sizeof a0);
        std::memcpy(z + k + 4, &a1, sizeof a1);
        std::memcpy(z + k + 8, &a2, sizeof a2);
        std::memcpy(z + k + 12, &a3, sizeof a3);
    }
    for (; k < n; k++) {
        double acc = 0;
        for (int j = 0; j < taps; j++)
            acc += h[j] * y[k + j];
        z[k] = acc;
    }
}

// std::llround of each value times the scale, for values well inside 32 bits, in place, as a loop
// that fills vectors: the whole part, and a step away from zero where the part cut off is a half
// or more. That part is exact in doubles and so is twice it, whose whole part is the step: no
// branch, whose outcome a burst's samples would leave to chance.
WIMAX_VECTOR_CLONES void roundScaled(double* __restrict v, double scale, size_t n)
{
    for (size_t k = 0; k < n; k++) {
        const double x = v[k] * scale, t = std::trunc(x);
        v[k] = t + std::trunc(2 * (x - t));
    }
}

// Whole values of I and Q, as 16-bit codes in one word.
WIMAX_VECTOR_CLONES void packCodes(const double* __restrict i, const double* __restrict q, uint32_t* __restrict out, size_t n)
{
    for (size_t k = 0; k < n; k++)
        out[k] = (uint32_t(static_cast<int32_t>(i[k])) & 0xFFFF) | (uint32_t(static_cast<int32_t>(q[k])) << 16);
}

// The samples of whole blocks of 1024 mixed down, as the scalar loop does them (see
// wimaxBandLimit): the phasor set afresh at each block's start, then turned by `step` sample by
// sample. The turns chain from sample to sample, the blocks do not: four blocks go side by side
// in vector lanes, each lane doing exactly the scalar operations.
WIMAX_VECTOR_CLONES void mixBlocks(const uint32_t* __restrict x, double* __restrict yr, double* __restrict yi, size_t groups,
                                   const double* __restrict startR, const double* __restrict startI, double stepR, double stepI)
{
    using v4 = double __attribute__((vector_size(32)));
    for (size_t g = 0; g < groups; g++) {
        const size_t b = 4 * g * 1024;
        v4 rr = {startR[4 * g], startR[4 * g + 1], startR[4 * g + 2], startR[4 * g + 3]};
        v4 ri = {startI[4 * g], startI[4 * g + 1], startI[4 * g + 2], startI[4 * g + 3]};
        for (size_t j = 0; j < 1024; j++) {
            const size_t k0 = b + j, k1 = k0 + 1024, k2 = k1 + 1024, k3 = k2 + 1024;
            const v4 i = {double(static_cast<int16_t>(x[k0] & 0xFFFF)), double(static_cast<int16_t>(x[k1] & 0xFFFF)),
                          double(static_cast<int16_t>(x[k2] & 0xFFFF)), double(static_cast<int16_t>(x[k3] & 0xFFFF))};
            const v4 q = {double(static_cast<int16_t>(x[k0] >> 16)), double(static_cast<int16_t>(x[k1] >> 16)),
                          double(static_cast<int16_t>(x[k2] >> 16)), double(static_cast<int16_t>(x[k3] >> 16))};
            const v4 vr = i * rr - q * ri, vi = i * ri + q * rr;
            yr[k0] = vr[0];
            yr[k1] = vr[1];
            yr[k2] = vr[2];
            yr[k3] = vr[3];
            yi[k0] = vi[0];
            yi[k1] = vi[1];
            yi[k2] = vi[2];
            yi[k3] = vi[3];
            const v4 nr = rr * stepR - ri * stepI;
            ri = rr * stepI + ri * stepR;
            rr = nr;
        }
    }
}

// The largest magnitude of the values (0 for none): maxima exact in any order, so four at a time.
WIMAX_VECTOR_CLONES double peakOf(const double* __restrict zr, const double* __restrict zi, size_t n)
{
    double m[4] = {0, 0, 0, 0};
    size_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (size_t l = 0; l < 4; l++)
            m[l] = std::max({m[l], std::abs(zr[k + l]), std::abs(zi[k + l])});
    for (; k < n; k++)
        m[0] = std::max({m[0], std::abs(zr[k]), std::abs(zi[k])});
    return std::max({m[0], m[1], m[2], m[3]});
}

}  // namespace

wimaxParams_t* wimaxParams(dspm_call_t* call) { return reinterpret_cast<wimaxParams_t*>(call->Param); }

void wimaxCorrInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, WIMAX_PROG, wimaxHost, wimaxPre, wimaxFill);
}

int wimaxPre(dspm_call_t* call)
{
    wimaxParams_t* p = wimaxParams(call);
    if (!call->slot[0].data || !(call->slot[2].flags & dspm_slot_OUT) || p->variant < 0 || p->variant > 3)
        return -1;
    if (p->rate != 40000 && p->rate != 20000)
        return -1;
    if (call->slot[0].count < 300 * int32_t(p->rate / 10000))
        return -1;
    p->nPairs = static_cast<uint32_t>(wimaxVariantPairs(p->variant));
    call->slot[2].count = static_cast<int32_t>(1 + 2 * p->nPairs);
    return 0;
}

int wimaxFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const wimaxParams_t* p = reinterpret_cast<const wimaxParams_t*>(call->Param);
    // Segment lengths of a frame at four and at two samples a symbol, by frame type; 0 ends a list.
    static constexpr uint16_t kSeg4[4][8] = {{222, 64, 158, 64, 159, 222, 280},
                                             {660, 559, 700, 519, 500, 719},
                                             {444, 220, 225, 220, 224, 445, 300},
                                             {800, 565, 342, 400, 624, 682, 683, 1024}};
    static constexpr uint16_t kSeg2[4][8] = {{111, 32, 79, 32, 79, 111, 140},
                                             {330, 280, 350, 259, 250, 360},
                                             {222, 110, 112, 110, 113, 222, 150},
                                             {400, 283, 170, 200, 312, 342, 341, 512}};
    constexpr int32_t taps = 8;
    const int32_t q = static_cast<int32_t>(p->rate / 10000), n = static_cast<int32_t>(p->varParam);
    const int t = std::clamp(p->variant, 0, 3);
    const uint16_t head[] = {0x8010,
                             static_cast<uint16_t>(dspm_NcoWord(p->offset, p->rate)),
                             0,
                             4 * taps + 6,
                             static_cast<uint16_t>(q - 2),
                             taps - 2,
                             static_cast<uint16_t>(q / 2),
                             0,
                             12670,
                             12798,
                             12542,
                             3566,
                             static_cast<uint16_t>(2 * ((2 * taps + 32) * 256 + q)),
                             7682,
                             16510,
                             static_cast<uint16_t>(n - 1),
                             31,
                             64,
                             static_cast<uint16_t>((n - 1) * q + 2 * taps + 4),
                             18};
    constexpr int kHead = sizeof head / sizeof head[0];
    std::memcpy(w, head, sizeof head);
    const uint16_t* seg = q == 4 ? kSeg4[t] : kSeg2[t];
    int taken = 0;
    for (int64_t sum = 0; taken < 8 && seg[taken]; taken++) {
        if (int64_t(n) * q + 8 * taps + 16 + sum + seg[taken] >= call->slot[0].count)
            break;
        sum += seg[taken];
        w[kHead + taken] = seg[taken];
    }
    for (int k = kHead + taken; k < 35; k++)
        w[k] = 0;
    w[2] = static_cast<uint16_t>(taken + 19);
    w[35] = static_cast<uint16_t>(taken);
    w[36] = 0;
    w[37] = 15;
    work[0] = work[1] = 0;
    return 38;
}

void wimaxHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const wimaxParams_t* p = wimaxParams(call);
    if (!in || !out2)
        return;
    wimaxAnalyse(wimaxOf(static_cast<const smc2plistHdr_t*>(call->List)).work, in, call->slot[0].count, p->rate * 1e3, p->offset, p->bw, p->variant, out2);
}

double wimaxEnvelopeRatio(const uint32_t* x, int32_t n)
{
    double m2 = 0, m4 = 0;
    for (int32_t k = 0; k < n; k++) {
        const double i = static_cast<int16_t>(x[k] & 0xFFFF), q = static_cast<int16_t>(x[k] >> 16);
        const double p = i * i + q * q;
        m2 += p;
        m4 += p * p;
    }
    return m2 > 0 ? m4 * n / (m2 * m2) : 0;
}

double wimaxLevelSpread(const uint32_t* x, int32_t n, double fs)
{
    const int64_t piece = std::max<int64_t>(1, std::llround(40e-6 * fs));
    double lo = 0, hi = 0;
    for (int64_t a = 0; a + piece <= n; a += piece) {
        int64_t s = 0;
        for (int64_t k = a; k < a + piece; k++) {
            const int64_t i = static_cast<int16_t>(x[k] & 0xFFFF), q = static_cast<int16_t>(x[k] >> 16);
            s += i * i + q * q;
        }
        lo = a == 0 ? double(s) : std::min(lo, double(s));
        hi = std::max(hi, double(s));
    }
    if (hi <= 0)
        return 1;
    return lo > 0 ? hi / lo : std::numeric_limits<double>::infinity();
}

double wimaxLocalCorrelation(const uint32_t* x, int32_t n, double fs, const wimaxLag_t& lag)
{
    const double ts = lag.tsUs * 1e-6 * fs;
    const int64_t L = std::llround(lag.tuUs * 1e-6 * fs);
    const int64_t W = std::max<int64_t>(1, std::llround((lag.tsUs - lag.tuUs) * 1e-6 * fs * lag.window));
    // Four phases a quarter period apart: a window overlaps a guard (at most a fifth of the
    // period, the window no longer) from at most two of them, so the two lowest are the data's.
    double v[4];
    for (int j = 0; j < 4; j++) {
        const int64_t s = int64_t(std::floor(j * ts / 4));
        double sum = 0;
        int symbols = 0;
        for (int64_t m = 0;; m++) {
            const int64_t a = int64_t(std::floor(double(m) * ts)) + s;
            if (a + W + L > n)
                break;
            double cr = 0, ci = 0, p1 = 0, p2 = 0;
            for (int64_t k = a; k < a + W; k++) {
                const double xi = static_cast<int16_t>(x[k] & 0xFFFF), xq = static_cast<int16_t>(x[k] >> 16);
                const double yi = static_cast<int16_t>(x[k + L] & 0xFFFF), yq = static_cast<int16_t>(x[k + L] >> 16);
                cr += xi * yi + xq * yq;
                ci += xq * yi - xi * yq;
                p1 += xi * xi + xq * xq;
                p2 += yi * yi + yq * yq;
            }
            if (p1 > 0 && p2 > 0)
                sum += std::sqrt((cr * cr + ci * ci) / (p1 * p2));
            symbols++;
        }
        v[j] = symbols ? sum / symbols : 0;
    }
    std::sort(v, v + 4);
    const double low = (v[0] + v[1]) / 2;
    return low * low;
}

void wimaxAnalyse(wimaxWork_t& work, const uint32_t* in, int32_t n, double fs, int32_t offsetKhz, uint32_t bwKhz, int variant,
                  uint32_t* out)
{
    const int pairs = wimaxVariantPairs(variant);
    if (wimaxBandLimit(work, in, n, fs, offsetKhz, bwKhz))
        in = work.band.data();
    // An OFDM burst's envelope is noise-like: the mean of the power squared is twice the mean
    // power squared (more where the burst starts or ends in the window). A sender of constant
    // envelope (a carrier, FSK, an oven's magnetron) gives 1, and at most about 1.35 whenever it
    // holds enough of the band to make a lag correlate as a prefix does (0.7): its runs of one
    // frequency repeat at any lag, and some line up with a guard. No correlation for it.
    //
    // A record is one transmission at one level (the detector cuts it where its power moves by
    // 3 dB), and an OFDM burst keeps its level in its band symbol after symbol. A band whose
    // power steps by more than 6 dB within the window holds another emitter passing through it
    // (a hopper's packet at the band's edge for part of the record): over the one or two symbol
    // periods it fills, its runs can line up with a lag as a prefix does. No correlation for it.
    if (n > 0 && (wimaxEnvelopeRatio(in, n) < 1.6 || wimaxLevelSpread(in, n, fs) > 4)) {
        std::fill(out, out + 1 + 2 * pairs, 0u);
        return;
    }
    wimaxCorrelate(work, in, n, fs, variant, out, bwKhz);
    // A prefix repeats its symbol's end over the guard alone: away from it, the data of
    // one symbol do not correlate at the lag even taken a symbol at a time. A carrier does
    // everywhere, and where its frequency swings (an oven's magnetron beside an access point's
    // band edge) the phase its products turn through from symbol to symbol can line up in one
    // window of the fold and cancel in the rest, as a prefix's would. A profile lag correlating
    // as strongly as a class decision counts (over 0.7) whose correlation, symbol by symbol, holds
    // at the period's phases outside any guard as a quarter of that is no prefix.
    const double R = out[0];
    for (int i = 0; i < pairs; i++) {
        const int lag = wimaxVariantLags[variant & 3][i];
        const double K = out[1 + 2 * i], D = std::ldexp(double(out[2 + 2 * i]) * R, -31);
        if (wimaxLagClass[lag] == 5 || !(K > 0.7 * D))
            continue;
        if (4 * wimaxLocalCorrelation(in, n, fs, wimaxLags[lag]) >= K / D)
            out[1 + 2 * i] = 0;
    }
}

bool wimaxBandLimit(wimaxWork_t& work, const uint32_t* x, int32_t n, double fs, int32_t offsetKhz, uint32_t bwKhz)
{
    // The pass band: the measured width and a fifth more, as a weak burst's edges measure narrow.
    const double half = 0.6 * bwKhz * 1e3;
    if (n <= 0 || bwKhz == 0 || fs <= 0 || 2 * half >= 0.8 * fs)
        return false;
    // A Hamming-windowed sinc, its taps scaling with the rate (33 at 20 MHz: about 2 MHz of
    // transition). Its reach (under a microsecond) is far below the shortest lag (20 us), so the
    // noise it colours never correlates at a lag.
    const int taps = 2 * int(std::lround(16 * fs / 20e6)) + 1, mid = taps / 2;
    const double fc = (half + 1.65 * fs / taps) / fs;  // cut-off (cycles a sample) at the transition's middle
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
    // Mixed down to the pulse's centre (the phasor turned on, and set afresh every 1024 samples),
    // with `mid` zeros each side so every output sees all taps.
    // The storage is kept from call to call: fresh blocks this large come from the system zeroed
    // page by page, which cost more than the filter.
    const size_t N = size_t(n), pad = size_t(mid);
    std::vector<double>& yr = work.mr;
    std::vector<double>& yi = work.mi;
    yr.resize(N + 2 * pad);
    yi.resize(N + 2 * pad);
    std::fill_n(yr.begin(), pad, 0.0);
    std::fill_n(yi.begin(), pad, 0.0);
    std::fill_n(yr.begin() + ptrdiff_t(N + pad), pad, 0.0);
    std::fill_n(yi.begin() + ptrdiff_t(N + pad), pad, 0.0);
    const double w = -2 * M_PI * offsetKhz * 1e3 / fs;
    const std::complex<double> step = std::polar(1.0, w);
    // The products written out as the complex product computes them for finite values, without
    // its check for infinities on every sample.
    const size_t groups = N / 4096;
    double startR[kMaxGroups * 4], startI[kMaxGroups * 4];
    size_t done = 0;
    for (size_t g0 = 0; g0 < groups; g0 += kMaxGroups) {
        const size_t m = std::min(kMaxGroups, groups - g0);
        for (size_t b = 0; b < 4 * m; b++) {
            const std::complex<double> start = std::polar(1.0, w * double(done + b * 1024));
            startR[b] = start.real();
            startI[b] = start.imag();
        }
        mixBlocks(x + done, yr.data() + pad + done, yi.data() + pad + done, m, startR, startI, step.real(), step.imag());
        done += m * 4096;
    }
    double rr = 1, ri = 0;
    for (size_t k = done; k < N; k++) {
        if ((k & 1023) == 0) {
            const std::complex<double> start = std::polar(1.0, w * double(k));
            rr = start.real();
            ri = start.imag();
        }
        const double i = static_cast<int16_t>(x[k] & 0xFFFF), q = static_cast<int16_t>(x[k] >> 16);
        yr[k + pad] = i * rr - q * ri;
        yi[k + pad] = i * ri + q * rr;
        const double nr = rr * step.real() - ri * step.imag();
        ri = rr * step.imag() + ri * step.real();
        rr = nr;
    }
    // The taps are symmetric: no reversal needed. Blocks of outputs stay in the first-level cache.
    std::vector<double>& zr = work.zr;
    std::vector<double>& zi = work.zi;
    zr.resize(N);
    zi.resize(N);
    constexpr size_t kBlock = 512;
    for (size_t k = 0; k < N; k += kBlock) {
        const size_t m = std::min(kBlock, N - k);
        firBlock(h.data(), taps, yr.data() + k, zr.data() + k, m);
        firBlock(h.data(), taps, yi.data() + k, zi.data() + k, m);
    }
    const double peak = peakOf(zr.data(), zi.data(), N);
    // Whole codes again, the peak at 2^14: the correlator squares and sums them in 64 bits.
    const double scale = peak > 0 ? 16384.0 / peak : 1.0;
    std::vector<uint32_t>& out = work.band;
    out.resize(N);
    roundScaled(zr.data(), scale, N);
    roundScaled(zi.data(), scale, N);
    packCodes(zr.data(), zi.data(), out.data(), N);
    return true;
}

namespace {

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

// One symbol's run of samples [k, end), all at phases k - base on (none past the last phase):
// per phase the same operations in the same order as one sample at a time, I and Q apart so
// neighbouring samples fill a vector. Four phases at a time in vectors (the lanes doing exactly
// the scalar operations), the rest one at a time.
WIMAX_VECTOR_CLONES void foldRun(const double* __restrict xr, const double* __restrict xi, const double* __restrict pw, double* __restrict fr,
             double* __restrict fi, double* __restrict f1, double* __restrict f2, int64_t* __restrict hits, int64_t k, int64_t end,
             int64_t base, int64_t i0, const double w[4])
{
    const double w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    const int64_t len = end - k;
    const double* ar = xr + k + i0 - 1;
    const double* ai = xi + k + i0 - 1;
    const double* cr = xr + k;
    const double* ci = xi + k;
    const double* pk = pw + k;
    const int64_t at = k - base;
    double* gr = fr + at;
    double* gi = fi + at;
    double* g1 = f1 + at;
    double* g2 = f2 + at;
    int64_t* h = hits + at;
    // Vectors stay inside this function: passing one to a helper changes the call's ABI under the default clone.
    using v4 = double __attribute__((vector_size(32)));
    using i4 = int64_t __attribute__((vector_size(32)));
    int64_t j = 0;
    for (; j + 4 <= len; j += 4) {
        v4 a0, a1, a2, a3, b0, b1, b2, b3, xc, yc, s, t, u, v;
        i4 e;
        std::memcpy(&a0, ar + j, sizeof a0);
        std::memcpy(&a1, ar + j + 1, sizeof a1);
        std::memcpy(&a2, ar + j + 2, sizeof a2);
        std::memcpy(&a3, ar + j + 3, sizeof a3);
        std::memcpy(&b0, ai + j, sizeof b0);
        std::memcpy(&b1, ai + j + 1, sizeof b1);
        std::memcpy(&b2, ai + j + 2, sizeof b2);
        std::memcpy(&b3, ai + j + 3, sizeof b3);
        const v4 br = w0 * a0 + w1 * a1 + w2 * a2 + w3 * a3;
        const v4 bi = w0 * b0 + w1 * b1 + w2 * b2 + w3 * b3;
        std::memcpy(&xc, cr + j, sizeof xc);
        std::memcpy(&yc, ci + j, sizeof yc);
        std::memcpy(&s, gr + j, sizeof s);
        s += xc * br + yc * bi;
        std::memcpy(gr + j, &s, sizeof s);
        std::memcpy(&t, gi + j, sizeof t);
        t += yc * br - xc * bi;
        std::memcpy(gi + j, &t, sizeof t);
        std::memcpy(&u, g1 + j, sizeof u);
        std::memcpy(&v, pk + j, sizeof v);
        u += v;
        std::memcpy(g1 + j, &u, sizeof u);
        std::memcpy(&v, g2 + j, sizeof v);
        v += br * br + bi * bi;
        std::memcpy(g2 + j, &v, sizeof v);
        std::memcpy(&e, h + j, sizeof e);
        e += 1;
        std::memcpy(h + j, &e, sizeof e);
    }
    for (; j < len; j++) {
        // The delayed sample (cubic interpolation), then x[k] times its conjugate.
        const double br = w0 * ar[j] + w1 * ar[j + 1] + w2 * ar[j + 2] + w3 * ar[j + 3];
        const double bi = w0 * ai[j] + w1 * ai[j + 1] + w2 * ai[j + 2] + w3 * ai[j + 3];
        gr[j] += cr[j] * br + ci[j] * bi;
        gi[j] += ci[j] * br - cr[j] * bi;
        g1[j] += pk[j];
        g2[j] += br * br + bi * bi;
        h[j]++;
    }
}

void fold(wimaxFold_t& F, wimaxWork_t& work, double fs, const wimaxLag_t& lag, int64_t minPeriods)
{
    F.tuUs = lag.tuUs;
    F.tsUs = lag.tsUs;
    const double tu = lag.tuUs * 1e-6 * fs, ts = lag.tsUs * 1e-6 * fs;
    const int64_t i0 = int64_t(std::floor(tu));
    const int64_t n = int64_t(work.xr.size()) - i0 - 3;
    F.P = int64_t(std::ceil(ts));
    if (n < minPeriods * F.P || F.P < 2) {
        F.P = 0;
        return;
    }
    const size_t P = size_t(F.P);
    F.fr.assign(P, 0.0);
    F.fi.assign(P, 0.0);
    F.f1.assign(P, 0.0);
    F.f2.assign(P, 0.0);
    F.hits.assign(P, 0);
    // The delayed sample by cubic (Catmull-Rom) interpolation: the fraction is the same for every
    // sample, so are the four weights.
    const double f = tu - double(i0);
    const double w[4] = {0.5 * (-f + 2 * f * f - f * f * f), 0.5 * (2 - 5 * f * f + 3 * f * f * f),
                         0.5 * (f + 4 * f * f - 3 * f * f * f), 0.5 * (-f * f + f * f * f)};
    const double* xr = work.xr.data();
    const double* xi = work.xi.data();
    const double* pw = work.p.data();
    double* fr = F.fr.data();
    double* fi = F.fi.data();
    const int64_t last = F.P - 1;
    // Phase within the symbol period: symbol m spans floor(m ts) .. floor((m + 1) ts) - 1, the
    // first from sample 1 on. Each symbol's samples go to consecutive phases.
    int64_t k = 1, m = 0, base = 0, next = int64_t(std::floor(ts));
    while (k < n) {
        if (k >= next) {
            m++;
            base = int64_t(std::floor(double(m) * ts));
            next = int64_t(std::floor(double(m + 1) * ts));
        }
        const int64_t end = std::max(std::min(next, n), k + 1);
        // Samples whose phase would pass the last go to the last, one at a time.
        const int64_t inside = std::clamp<int64_t>(last + base + 1, k, end);
        foldRun(xr, xi, pw, fr, fi, F.f1.data(), F.f2.data(), F.hits.data(), k, inside, base, i0, w);
        for (int64_t j = inside; j < end; j++)
            foldRun(xr, xi, pw, fr, fi, F.f1.data(), F.f2.data(), F.hits.data(), j, j + 1, j - last, i0, w);
        k = end;
    }
}

// The best window of the lag's length over the folded phases (circular sums).
LagResult best(const wimaxFold_t& F, double fs, const wimaxLag_t& lag)
{
    LagResult r;
    const int64_t P = F.P;
    if (P < 2)
        return r;
    const double tu = lag.tuUs * 1e-6 * fs, ts = lag.tsUs * 1e-6 * fs;
    const int64_t W = std::min<int64_t>(P, std::max<int64_t>(1, std::llround((ts - tu) * lag.window)));
    // The complex sum as its two parts, each with the operations the complex one does.
    double sr = 0, si = 0, s1 = 0, s2 = 0;
    int64_t cnt = 0;
    for (int64_t j = 0; j < W; j++) {
        sr += F.fr[size_t(j)];
        si += F.fi[size_t(j)];
        s1 += F.f1[size_t(j)];
        s2 += F.f2[size_t(j)];
        cnt += F.hits[size_t(j)];
    }
    // A prefix repeats only over the guard: the rest of the symbol is new data. A signal that repeats
    // itself at the lag throughout (an FM video sender's identical lines) is no prefix.
    double tr = 0, ti = 0, t1 = 0, t2 = 0;
    for (int64_t j = 0; j < P; j++) {
        tr += F.fr[size_t(j)];
        ti += F.fi[size_t(j)];
        t1 += F.f1[size_t(j)];
        t2 += F.f2[size_t(j)];
    }
    // A window whose correlation cannot pass the best so far needs no division: num / den <= best
    // whenever num < bar = (best less a millionth) den, as that product's rounding moves it by far
    // less (bar normal); the rounded quotient is then <= best too, so the outcome is the one the
    // division gives.
    double below = 0;
    for (int64_t s = 0; s < P; s++) {
        if (s1 > 0 && s2 > 0) {
            const double num = sr * sr + si * si, den = s1 * s2, bar = below * den;
            if (!(num < bar && bar >= std::numeric_limits<double>::min())) {
                const double rho2 = num / den;
                const double rr = tr - sr, ri = ti - si, r1 = t1 - s1, r2 = t2 - s2;
                const double rest = r1 > 0 && r2 > 0 ? (rr * rr + ri * ri) / (r1 * r2) : 0;
                if (rho2 > r.rho2 && 4 * rest < rho2) {
                    r.rho2 = rho2;
                    r.energy = s2 / double(std::max<int64_t>(cnt, 1));
                    below = rho2 * (1 - 1e-6);
                }
            }
        }
        const size_t in = size_t(s + W >= P ? s + W - P : s + W), out = size_t(s);  // W <= P
        sr += F.fr[in] - F.fr[out];
        si += F.fi[in] - F.fi[out];
        s1 += F.f1[in] - F.f1[out];
        s2 += F.f2[in] - F.f2[out];
        cnt += F.hits[in] - F.hits[out];
    }
    return r;
}

}  // namespace

void wimaxCorrelate(wimaxWork_t& work, const uint32_t* in, int32_t n, double fs, int variant, uint32_t* out, uint32_t bwKhz)
{
    const int pairs = wimaxVariantPairs(variant);
    std::fill(out, out + 1 + 2 * pairs, 0u);
    if (n < 8)
        return;
    work.xr.resize(static_cast<size_t>(n));
    work.xi.resize(static_cast<size_t>(n));
    work.p.resize(static_cast<size_t>(n));
    double* xr = work.xr.data();
    double* xi = work.xi.data();
    double* p = work.p.data();
    // The powers are whole numbers below 2^31 and, under 2^22 samples, so is every partial sum
    // below 2^53: the sum in 64-bit integers is the one doubles give, without their chain.
    int64_t sum = 0;
    for (int32_t k = 0; k < n; k++) {
        const int32_t i = static_cast<int16_t>(in[k] & 0xFFFF), q = static_cast<int16_t>(in[k] >> 16);
        xr[k] = i;
        xi[k] = q;
        const int64_t pk = int64_t(i * i) + q * q;
        p[k] = static_cast<double>(pk);
        sum += pk;
    }
    double R = static_cast<double>(sum);
    if (n >= (1 << 22)) {
        R = 0;
        for (int32_t k = 0; k < n; k++)
            R += p[k];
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
        wimaxFold_t* F = nullptr;
        for (int j = 0; j < nFolds; j++)
            if (work.folds[j].tuUs == wimaxLags[lag].tuUs && work.folds[j].tsUs == wimaxLags[lag].tsUs)
                F = &work.folds[j];
        if (!F) {
            F = &work.folds[nFolds++];
            fold(*F, work, fs, wimaxLags[lag], wimaxLagClass[lag] == 5 ? 1 : kMinPeriods);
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
