#include "sensor/pwa/kfh/src/kfh_calls.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/kfh/src/kfh.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_dect.h"
#include "sensor/pwa/kfh/src/kfh_fh.h"
#include "sensor/pwa/kfh/src/kfh_zigbee.h"
#include "sensor/src/dsp/dsplbasic.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

static_assert(offsetof(dspm_call_t, Param) % alignof(kfhFskRxParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(kfhFskRxParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(sizeof(kfhCorrParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

// The vector loops of this file are plain per-lane arithmetic, each lane doing what a sample or
// output at a time would in the same order (or summing whole numbers, exact in any order, or
// approximating within a proven bound): built once for the baseline and once for AVX2 (no FMA,
// so no product is fused into a sum), the processor's choice taken at load time.
#if defined(__x86_64__) && defined(__GNUC__)
#define KFH_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KFH_VECTOR_CLONES
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kCorrScratch = 8192;  // 16-bit values of the correlation scratch area
constexpr int32_t kTicksPerUs = 40;

deLog2Module_t* L() { return class_Log(); }

// Decimation filters: Hann-weighted sinc low-pass filters cut at the decimated rate's Nyquist
// frequency, unit gain at DC.
struct DecTables {
    int16_t t[11][16] = {};
    int16_t t20[20] = {};
    int16_t t40[40] = {};
    static void design(int16_t* h, int n, double cut)
    {
        double sum = 0, v[64];
        for (int k = 0; k < n; k++) {
            const double x = k - (n - 1) / 2.0;
            const double s = x == 0 ? 2 * cut : std::sin(2 * kPi * cut * x) / (kPi * x);
            const double w = 0.5 - 0.5 * std::cos(2 * kPi * (k + 1) / (n + 1));
            v[k] = s * w;
            sum += v[k];
        }
        for (int k = 0; k < n; k++)
            h[k] = static_cast<int16_t>(std::lround(v[k] / sum * 32767));
    }
    DecTables()
    {
        for (int d = 2; d <= 10; d++)
            design(t[d], 8, 0.5 / d);
        design(t20, 20, 0.5 / 20);
        design(t40, 40, 0.5 / 40);
    }
};

const DecTables& decTables()
{
    static const DecTables tables;
    return tables;
}

// The host's channel filter for a decimation: 8 x D taps (even), Hann-weighted sinc cut at 0.45
// of the decimated rate, unit gain at DC.
const std::vector<double>& channelFilter(uint32_t dec)
{
    struct Filters {
        std::vector<double> h[41];
        Filters()
        {
            for (uint32_t d = 1; d <= 40; d++) {
                const int n = static_cast<int>(std::max<uint32_t>(16, 8 * d));
                const double cut = 0.45 / d;
                std::vector<double>& v = h[d];
                v.resize(static_cast<size_t>(n));
                double sum = 0;
                for (int k = 0; k < n; k++) {
                    const double t = k - (n - 1) / 2.0;
                    const double s = std::sin(2 * kPi * cut * t) / (kPi * t);
                    const double w = 0.5 - 0.5 * std::cos(2 * kPi * (k + 0.5) / n);
                    v[size_t(k)] = s * w;
                    sum += v[size_t(k)];
                }
                for (double& c : v)
                    c /= sum;
            }
        }
    };
    static const Filters filters;
    return filters.h[std::clamp<uint32_t>(dec, 1, 40)];
}

int32_t samplesOf(const smc0dwell_t* d, int64_t ticks)
{
    const int64_t num = std::max<uint32_t>(d->Rer.RateNum, 1), den = std::max<uint32_t>(d->Rer.RateDen, 1);
    return static_cast<int32_t>(std::min<int64_t>(ticks * num / den, INT32_MAX));
}

// The 16-bit samples of a host buffer handed over as words.
const int16_t* halves(const uint32_t* w) { return reinterpret_cast<const int16_t*>(w); }

// lround clamped to 16 bits without the library call, for every double alike: lround gives
// LONG_MIN past the long's range and for NaN, so those clamp to -32768 here too.
int16_t clip16(double v)
{
    if (v >= 32766.5)
        return v < 0x1p63 ? int16_t(32767) : int16_t(-32768);
    if (!(v > -32767.5))
        return -32768;
    const int32_t t = static_cast<int32_t>(v);  // toward zero; v - t is exact
    const double d = v - t;
    return static_cast<int16_t>(t + (d >= 0.5) - (d <= -0.5));
}

}  // namespace

smc2plistTag_t* kfhAddTag(const smc2plistHdr_t* list, pdPulse_t* p, uint32_t key, uint32_t tmpl, dspm_call_t* call)
{
    auto* tag = smc2plist_NewTag(*list->Engine);
    if (!tag)
        return nullptr;
    tag->Key = key;
    kfhTagData_t* t = kfhTag(tag);
    t->Call = call;
    t->TmplId = tmpl;
    t->Status = KFH_STATUS_NONE;
    smc2plist_TagAdd(*list->Engine, p, tag);
    return tag;
}

// The outstanding-call tag that refers to the call: cleared and deleted.
void kfhDropCallTag(pdPulse_t* p, uint32_t key, dspm_call_t* call)
{
    for (smc2plistTag_t* t = p->Tags; t && t->Key <= key; t = t->next)
        if (t->Key == key && kfhTag(t)->Call == call) {
            kfhTag(t)->Call = nullptr;
            smc2plist_TagDel(*static_cast<const smc2plistHdr_t*>(call->List)->Engine, t);
            return;
        }
}

// ---- per-kind decoding after a passed correlation ----

namespace {

// The fewest access-code errors of the slices that start at samples from .. to (two samples a
// bit) go to the tag with their bits and code. A slice may start up to two bits before the
// samples: those bits are taken as zero and count as errors when they are not.
void btBestSlice(const int16_t* s, int32_t n, int16_t dc, int32_t bitCount, bool trailer, int32_t from, int32_t to,
                 int32_t passOrigin, kfhTagData_t* t)
{
    for (int32_t start = from; start <= to; start++) {
        int32_t at = start;
        int32_t skip = 0;
        while (at < 0) {
            at += 2;
            skip++;
        }
        if (skip > 2 || at >= n)
            continue;
        uint32_t raw[20] = {}, bits[20] = {}, code[20] = {};
        kfhSliceReq_t r{s + at, n - at, 2, 1, bitCount - skip, dc, 1, raw};
        const int32_t got = kfhBitSlice(r);
        if (got + skip < 72)
            continue;
        for (int32_t b = 0; b < got; b++)
            kfhSetBit(bits, b + skip, kfhBit(raw, b));
        const int d = btLapCheck(bits, code, trailer);
        deLog2Printf(L(), 9, "phase %d numD = %d ", static_cast<int>(start - passOrigin), static_cast<int>(got + skip));
        deLog2Printf(L(), 9, "phase %d numE = %d ", static_cast<int>(start - passOrigin), d);
        if (d < t->Status) {
            t->Status = static_cast<int16_t>(d);
            std::memcpy(t->Bits, bits, sizeof bits);
            std::memcpy(t->Code, code, sizeof code);
        }
    }
}

}  // namespace

// Bluetooth: the access code from the demodulated samples, in six passes a sample apart.
void kfhDecodeBt(const kfhKind_t* K, const int16_t* s, int32_t n, int16_t dc, int32_t peak, kfhTagData_t* t)
{
    // The peak marks the sync word's last information bit, 61 bits (122 samples) after the
    // preamble's first bit.
    const int32_t first = peak - K->PktOffset + 2;
    btBestSlice(s, n, dc, K->BitCount, K->Template == 1, first - 2, first + 3, first, t);
}

// A controller's packet: searched for a Bluetooth access code wherever the Bluetooth kind's own
// search would find one (a packet a Bluetooth receiver takes is no controller's, whatever its
// samples correlate with).
void kfhDecodeXbox(const kfhKind_t* bt, const int16_t* s, int32_t n, int16_t dc, kfhTagData_t* t)
{
    const int32_t first = int32_t(bt->SearchStart) - bt->PktOffset + 2;
    const int32_t last = int32_t(bt->SearchStart + bt->SearchLen - 1) - bt->PktOffset + 2;
    btBestSlice(s, n, dc, 72, true, first - 2, last + 3, first, t);
}

namespace {

// 802.15.4: the correlation program decides itself; a found delimiter starts the reception.
void zbCorrDone(const kfhKind_t* K, dspm_call_t* call, pdPulse_t* pd, kfhTagData_t* t)
{
    const auto* res = reinterpret_cast<const int32_t*>(call->slot[2].data->Addr) + call->slot[2].offset;
    const int16_t val = (res[ZB_RES_FOUND] & 1) ? static_cast<int16_t>(0x7FFC | (res[ZB_RES_FOUND] & 3)) : int16_t(0);
    const int32_t peak = res[ZB_RES_PEAK];
    deLog2Printf(L(), 9, "Tstmp=%u CF=%u BW=%u idxMax=%d srchStart=%d valMax=%d dc=%d", static_cast<unsigned>(pd->Tstmp), pd->CF,
                 pd->BW, peak, static_cast<int>(kfhZbCorrParams(call)->searchStart), val, 0);
    deLog2Printf(L(), 9, "!!!! Corr Done 2: corrVal=%d corrIdx=%d", val, peak);
    if (val < K->CorrThresh) {
        t->Result = -2;
        if (smc2plistTag_t* t274 = kfhAddTag(static_cast<const smc2plistHdr_t*>(call->List), pd, KFH_TAG_RS_DONE, call->TmplId, nullptr))
            kfhTag(t274)->Ref = t->Ref;
        deLog2Printf(L(), 9, "@@@@ kfhCorrDone: maxCorrIdx = %u maxCorrVal=%d", static_cast<unsigned>(peak), val);
        return;
    }
    deLog2Printf(L(), 9, "!!!! Corr pass: corrVal=%d corrIdx=%d", val, peak);
    t->SyncPol = res[ZB_RES_SIGN] < 1 ? -1 : 1;
    deLog2Printf(L(), 9, "TAG_SYNC=%8X", static_cast<unsigned>(t->SyncPol));
    kfhZbStartRx(call);
    t->Result = 0;
}

}  // namespace

kfhFskRxParams_t* kfhFskRxParams(dspm_call_t* call) { return reinterpret_cast<kfhFskRxParams_t*>(call->Param); }
kfhCorrParams_t* kfhCorrParams(dspm_call_t* call) { return reinterpret_cast<kfhCorrParams_t*>(call->Param); }

const int16_t* kfhDecTable(uint32_t dec, uint32_t* taps)
{
    const DecTables& d = decTables();
    if (dec == 20) {
        *taps = 20;
        return d.t20;
    }
    if (dec == 40) {
        *taps = 40;
        return d.t40;
    }
    if (dec >= 1 && dec <= 10) {
        *taps = 8;
        return d.t[dec == 1 ? 2 : dec];
    }
    *taps = 0;
    return nullptr;
}

namespace {

// The phase word's angle, scaled to the word, to within 1e-6 of a word for n pairs y / x (NaN where
// it is not taken: zeros, values out of range, anything not finite). No branches: the pairs run
// side by side in vectors.
KFH_VECTOR_CLONES void phaseApprox(const double* __restrict y, const double* __restrict x, double* __restrict w, int32_t n)
{
    // atan t = pi/6 + atan u past tan(pi/12), with |u| <= tan(pi/12) either way; atan u by its
    // series to u^15 (the next term is below 1.1e-11 rad).
    constexpr double kSqrt3 = 1.7320508075688772, kTan15 = 0.2679491924311227;
    for (int32_t k = 0; k < n; k++) {
        const double ax = std::abs(x[k]), ay = std::abs(y[k]);
        const bool steep = ay > ax;
        const double t = (steep ? ax : ay) / (steep ? ay : ax);
        const bool past = t > kTan15;
        const double shifted = (t * kSqrt3 - 1) / (t + kSqrt3);  // taken or not, so no branch
        const double u = past ? shifted : t;
        const double u2 = u * u;
        const double series =
            u * (1 + u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9 + u2 * (-1.0 / 11 + u2 * (1.0 / 13 - u2 / 15)))))));
        double a = (past ? kPi / 6 : 0.0) + series;
        a = steep ? kPi / 2 - a : a;
        a = x[k] < 0 ? kPi - a : a;
        a = y[k] < 0 ? -a : a;
        const bool taken = (ax > 0x1p-500) & (ay > 0x1p-500) & (ax < 0x1p500) & (ay < 0x1p500);
        w[k] = taken ? a / kPi * 32767 : std::numeric_limits<double>::quiet_NaN();
    }
}

// The word from the scaled angle when the rounding cannot be close (the library's angle is within
// an ulp of the true one, the scaling adds a few ulps of 32767: far below the 1e-5 kept clear of
// half-integers), else from the library's arctangent.
int16_t phaseWordOf(double w, double y, double x)
{
    if (std::abs(w) < 40000) {
        const double frac = std::abs(w - static_cast<int32_t>(w));
        if (std::abs(frac - 0.5) > 1e-5)
            return clip16(w);
    }
    return clip16(std::atan2(y, x) / kPi * 32767);
}

}  // namespace

int16_t kfhPhaseWord(double y, double x)
{
    double w;
    phaseApprox(&y, &x, &w, 1);
    return phaseWordOf(w, y, x);
}

int16_t kfhDiscriminate(const uint32_t* iq, int32_t n, int16_t* out)
{
    double sum = 0, weight = 0;
    for (int32_t m = 0; m + 1 < n; m++) {
        const double r0 = int16_t(iq[m] & 0xFFFF), i0 = int16_t(iq[m] >> 16);
        const double r1 = int16_t(iq[m + 1] & 0xFFFF), i1 = int16_t(iq[m + 1] >> 16);
        const double zr = r1 * r0 + i1 * i0, zi = i1 * r0 - r1 * i0;
        out[m] = kfhPhaseWord(zi, zr);
        const double a = std::sqrt(zr * zr + zi * zi);
        sum += a * out[m];
        weight += a;
    }
    return clip16(weight > 0 ? sum / weight : 0);
}

int16_t kfhNcoWord(int32_t o, uint32_t r)
{
    const int64_t num = int64_t(o) * 32768;
    const int64_t q = (o >= 0 ? num + r / 2 : num - int64_t(r / 2)) / int64_t(r);
    return static_cast<int16_t>(-q);
}

// ---- program 1: FSK receive ----

int kfhFskRxPre(dspm_call_t* call)
{
    kfhFskRxParams_t* p = kfhFskRxParams(call);
    const dspm_slot_t& in = call->slot[0];
    if (!in.data || !(call->slot[1].flags & dspm_slot_OUT) || !(call->slot[2].flags & dspm_slot_OUT))
        return -16;
    uint32_t taps = 0;
    if (p->dec != 20 && !(p->dec >= 1 && p->dec <= 10))
        return -4;
    kfhDecTable(p->dec, &taps);
    const int32_t D = static_cast<int32_t>(p->dec), T = static_cast<int32_t>(taps);
    int32_t n = in.count - D - 2 * T - 4;
    if (D >= T)
        n += T - D - 1;
    if (n < 0)
        return -16;
    int32_t f = std::min(n / D - 1, 65536);
    f &= ~1;
    if (f < 0)
        return -16;
    call->slot[2].count = f + 1;
    call->slot[1].count = f / 2 + 1;
    p->taps = taps;
    p->f = f;
    uint32_t pow2 = 1;
    int k = 0;
    while (pow2 < p->g2) {
        pow2 <<= 1;
        k++;
    }
    p->k1 = k - 1;
    p->mant = pow2 == p->g2 ? 0x4000 : kfhDiv15(static_cast<int16_t>(pow2 >> 1), static_cast<int16_t>(p->g2)) >> 1;
    const double db = (int32_t(p->g3) + int32_t(p->g4)) / 128.0;
    p->gain = static_cast<uint32_t>(std::lround(std::pow(10.0, db / 20.0) * 65536.0));
    p->e = (f - static_cast<int32_t>(p->g2)) / 8 - 2;
    if (f < static_cast<int32_t>(p->g2) + 8 * p->e)
        return -5;
    return 0;
}

int kfhFskRxFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const kfhFskRxParams_t* p = reinterpret_cast<const kfhFskRxParams_t*>(call->Param);
    int32_t d = (-p->lvl2 - 15) / 6;
    d = std::clamp(d, -2, 15);
    int32_t e = -d - (p->lvl1 + 15) / 6;
    e = std::clamp(e, 0, 15);
    uint32_t g = p->gain;
    g = d >= 0 ? g << (2 * d) : g >> (-2 * d);
    g <<= 2 * e;
    const uint32_t T = p->taps, D = p->dec;
    const int32_t f = p->f;
    work[0] = static_cast<uint8_t>(T);
    work[1] = static_cast<uint8_t>(T + D + 4);
    const uint16_t words[] = {0x8010,
                              static_cast<uint16_t>(kfhNcoWord(p->offset, p->rate)),
                              static_cast<uint16_t>(f - 3),
                              static_cast<uint16_t>(4 * T + 6),
                              static_cast<uint16_t>(D - 2),
                              static_cast<uint16_t>(T - 2),
                              static_cast<uint16_t>(16 - d),
                              static_cast<uint16_t>(2 * T + 2),
                              8702,
                              16639,
                              16574,
                              16510,
                              static_cast<uint16_t>(p->e),
                              3534,
                              15,
                              static_cast<uint16_t>(2 * (512 * T + 1024 + D)),
                              15362,
                              16129,
                              static_cast<uint16_t>(p->g2),
                              static_cast<uint16_t>(p->g2),
                              static_cast<uint16_t>(p->k1),
                              static_cast<uint16_t>(p->mant),
                              164,
                              2,
                              static_cast<uint16_t>(g >> 16),
                              static_cast<uint16_t>(g),
                              static_cast<uint16_t>(f - 3),
                              static_cast<uint16_t>(16 - e),
                              0,
                              0,
                              0};
    const int n = static_cast<int>(sizeof words / sizeof words[0]);
    std::memcpy(w, words, sizeof words);
    if (D >= T) {
        work[0] = static_cast<uint8_t>(work[0] + D - T + 1);
        w[7] = static_cast<uint16_t>(w[7] + D - T + 1);
        w[15] = static_cast<uint16_t>(w[15] + (D - T + 1) * 512);
    }
    return n;
}

namespace {

// Work memory of the FSK receive program, kept across calls on the thread that runs them (the
// program table hands the routine no context).
struct FskRxWork {
    std::vector<double> pr, pi;  // the mixed samples in phases of the decimation
    std::vector<int64_t> tap;    // where each tap of an output reads in the phases
    std::vector<double> yr, yi;  // the filtered, decimated samples
    std::vector<double> zr, zi;  // their phase steps
    std::vector<double> ph;      // the steps' angles, scaled to the word
    std::vector<uint32_t> in;    // the input samples, when read in place
};

FskRxWork& fskRxWork()
{
    thread_local FskRxWork work;
    return work;
}

// The oscillator restarts from its exact phase every block; within a block each sample's
// phasor is the start's turned by a table of the block's steps, so no error builds up.
constexpr int32_t kMixBlock = 64;
static_assert(kMixBlock == 64, "the block table is eight by eight");


// n samples from sample i0 mixed by the block's start phasor (c, s) turned by the table's steps,
// stored in phases of the decimation D (sample j D + q at [q J + j]).
KFH_VECTOR_CLONES void mixBlock(const uint32_t* __restrict v, int32_t n, double c, double s, const double* __restrict tr,
                                const double* __restrict ti, int32_t i0, int32_t D, int64_t J, double* __restrict pr,
                                double* __restrict pi)
{
    double xr[kMixBlock], xi[kMixBlock];
    for (int32_t j = 0; j < n; j++) {
        const double ur = c * tr[j] - s * ti[j], ui = c * ti[j] + s * tr[j];
        const double re = static_cast<int16_t>(v[j] & 0xFFFF), im = static_cast<int16_t>(v[j] >> 16);
        xr[j] = re * ur - im * ui;
        xi[j] = re * ui + im * ur;
    }
    // Samples r, r + D, r + 2 D ... of the block share a phase and follow each other in it.
    int32_t q = i0 % D, j0 = i0 / D;
    for (int32_t r = 0; r < D && r < n; r++) {
        double* a = pr + int64_t(q) * J + j0;
        double* b = pi + int64_t(q) * J + j0;
        for (int32_t j = r, t = 0; j < n; j += D, t++) {
            a[t] = xr[j];
            b[t] = xi[j];
        }
        if (++q == D) {
            q = 0;
            j0++;
        }
    }
}

// Eight consecutive outputs: tap k of output m + b reads phase sample tap[k] + b.
KFH_VECTOR_CLONES void filterEight(const double* __restrict pr, const double* __restrict pi, const int64_t* __restrict tap,
                                   const double* __restrict h, int32_t L, double* __restrict yr, double* __restrict yi)
{
    using v4d = double __attribute__((vector_size(32)));
    v4d r0 = {0, 0, 0, 0}, r1 = r0, i0 = r0, i1 = r0;
    for (int32_t k = 0; k < L; k++) {
        const double* a = pr + tap[k];
        const double* b = pi + tap[k];
        const v4d c = {h[k], h[k], h[k], h[k]};
        v4d a0, a1, b0, b1;
        std::memcpy(&a0, a, sizeof a0);
        std::memcpy(&a1, a + 4, sizeof a1);
        std::memcpy(&b0, b, sizeof b0);
        std::memcpy(&b1, b + 4, sizeof b1);
        r0 += a0 * c;
        r1 += a1 * c;
        i0 += b0 * c;
        i1 += b1 * c;
    }
    std::memcpy(yr, &r0, sizeof r0);
    std::memcpy(yr + 4, &r1, sizeof r1);
    std::memcpy(yi, &i0, sizeof i0);
    std::memcpy(yi + 4, &i1, sizeof i1);
}

// Narrows the decimated samples to a channel of `width` (a fraction of the decimated rate) with a
// centred low-pass, so each sample keeps its time: the decimation filter passes nearly the whole
// decimated band, and noise beyond a narrow signal's width would reach the discriminator.
void narrowChannel(FskRxWork& w, int32_t n, double width)
{
    constexpr int32_t kHalf = 15;  // taps each side of the centre
    double h[2 * kHalf + 1], sum = 0;
    for (int32_t k = -kHalf; k <= kHalf; k++) {
        const double s = k == 0 ? width : std::sin(kPi * width * k) / (kPi * k);
        const double win = 0.5 + 0.5 * std::cos(kPi * k / (kHalf + 1));
        h[k + kHalf] = s * win;
        sum += h[k + kHalf];
    }
    for (double& c : h)
        c /= sum;
    w.zr.assign(w.yr.begin(), w.yr.begin() + n);
    w.zi.assign(w.yi.begin(), w.yi.begin() + n);
    for (int32_t m = 0; m < n; m++) {
        double ar = 0, ai = 0;
        const int32_t k0 = std::max(-kHalf, -m), k1 = std::min(kHalf, n - 1 - m);
        for (int32_t k = k0; k <= k1; k++) {
            ar += w.zr[size_t(m + k)] * h[k + kHalf];
            ai += w.zi[size_t(m + k)] * h[k + kHalf];
        }
        w.yr[size_t(m)] = ar;
        w.yi[size_t(m)] = ai;
    }
}

}  // namespace

void kfhFskRxHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1)
{
    const kfhFskRxParams_t* p = kfhFskRxParams(call);
    const dspm_slot_t& input = call->slot[0];
    // On the card's engine the samples come streamed; on the host the routine reads them itself.
    const bool inPlace = !in && (input.flags & dspm_slot_INPLACE) && input.data;
    if ((!in && !inPlace) || !out1 || !out2 || p->f <= 0)
        return;
    uint32_t taps = 0;
    kfhDecTable(p->dec, &taps);
    const int32_t D = static_cast<int32_t>(p->dec), f = p->f, nIn = std::max(input.count, 0);
    // The engine's short table lets strong neighbours a few MHz off fold into the decimated
    // band; the host filters with a longer one centred where the table's centre lies, so the
    // outputs keep their times and counts.
    const std::vector<double>& h = channelFilter(p->dec);
    const int32_t L = static_cast<int32_t>(h.size());
    const int32_t lead = (L - static_cast<int32_t>(taps)) / 2;
    // Mix the pulse to zero, as far as the filter reads.
    const int32_t used = std::clamp(f * D - lead + L, 0, nIn);
    FskRxWork& w = fskRxWork();
    if (inPlace) {
        w.in.resize(static_cast<size_t>(used));
        dspm_ReadSamples(call->Mgr, input, 0, used, w.in.data());
        in = w.in.data();
    }
    const double step = 2 * kPi * kfhNcoWord(p->offset, p->rate) / 32768.0;
    // The block's steps from eight coarse and eight fine exact turns (one product each).
    double cr[8], ci[8], fr[8], fi[8], tr[kMixBlock], ti[kMixBlock];
    for (int32_t j = 0; j < 8; j++) {
        cr[j] = std::cos(step * 8 * j);
        ci[j] = std::sin(step * 8 * j);
        fr[j] = std::cos(step * j);
        fi[j] = std::sin(step * j);
    }
    for (int32_t j = 0; j < kMixBlock; j++) {
        tr[j] = cr[j / 8] * fr[j % 8] - ci[j / 8] * fi[j % 8];
        ti[j] = cr[j / 8] * fi[j % 8] + ci[j / 8] * fr[j % 8];
    }
    // Filter and decimate. Each output sums its taps in order. Where every tap of eight outputs
    // lies inside the samples, the eight run side by side: the samples in phases of the
    // decimation (sample j D + q at [q][j]), so tap k of the eight outputs is one contiguous run.
    const int32_t J = (used + D - 1) / D;
    w.pr.resize(static_cast<size_t>(D) * J);
    w.pi.resize(static_cast<size_t>(D) * J);
    for (int32_t i0 = 0; i0 < used; i0 += kMixBlock)
        mixBlock(in + i0, std::min(used - i0, kMixBlock), std::cos(step * i0), std::sin(step * i0), tr, ti, i0, D, J, w.pr.data(),
                 w.pi.data());
    w.tap.resize(static_cast<size_t>(L));
    for (int32_t k = 0; k < L; k++) {
        const int32_t off = k - lead;
        const int32_t q = ((off % D) + D) % D, dj = (off - q) / D;
        w.tap[size_t(k)] = static_cast<int64_t>(q) * J + dj;
    }
    w.yr.resize(static_cast<size_t>(f + 1));
    w.yi.resize(static_cast<size_t>(f + 1));
    double* yr = w.yr.data();
    double* yi = w.yi.data();
    const double* hk = h.data();
    const double* xr = w.pr.data();
    const double* xi = w.pi.data();
    auto one = [&](int32_t m) {
        double ar = 0, ai = 0;
        const int32_t first = m * D - lead;
        const int32_t k0 = std::max(0, -first), k1 = std::min(L, used - first);
        for (int32_t k = k0; k < k1; k++) {
            const int32_t i = first + k;
            const int64_t at = int64_t(i % D) * J + i / D;
            ar += xr[at] * hk[k];
            ai += xi[at] * hk[k];
        }
        yr[m] = ar;
        yi[m] = ai;
    };
    int32_t m = 0;
    for (; m <= f && m * D - lead < 0; m++)
        one(m);
    for (; m + 7 <= f && (m + 7) * D - lead + L <= used; m += 8)
        filterEight(w.pr.data() + m, w.pi.data() + m, w.tap.data(), hk, L, yr + m, yi + m);
    for (; m <= f; m++)
        one(m);
    for (m = 0; m <= f; m++)
        out2[m] = static_cast<uint16_t>(clip16(yr[m])) | uint32_t(static_cast<uint16_t>(clip16(yi[m]))) << 16;
    if (p->chanKhz > 0 && p->rate > 0)
        narrowChannel(w, f + 1, p->chanKhz * D / double(p->rate));
    // FM discriminator: the phase step between decimated samples, pi as full scale.
    // The DC estimate weighs each sample by its power, so the noise around the packet hardly
    // counts.
    auto* o1 = reinterpret_cast<int16_t*>(out1);
    w.zr.resize(static_cast<size_t>(f));
    w.zi.resize(static_cast<size_t>(f));
    w.ph.resize(static_cast<size_t>(f));
    for (m = 0; m < f; m++) {
        // y[m + 1] times the conjugate of y[m]
        w.zr[size_t(m)] = yr[m + 1] * yr[m] + yi[m + 1] * yi[m];
        w.zi[size_t(m)] = yi[m + 1] * yr[m] - yr[m + 1] * yi[m];
    }
    phaseApprox(w.zi.data(), w.zr.data(), w.ph.data(), f);
    double sum = 0, weight = 0;
    for (m = 0; m < f; m++) {
        const double zr = w.zr[size_t(m)], zi = w.zi[size_t(m)];
        o1[m] = phaseWordOf(w.ph[size_t(m)], zi, zr);
        const double a = std::sqrt(zr * zr + zi * zi);
        sum += a * o1[m];
        weight += a;
    }
    o1[f] = 0;
    o1[f + 1] = clip16(weight > 0 ? sum / weight : 0);  // the DC estimate
}

// ---- program 2: correlation ----

int kfhCorrPre(dspm_call_t* call)
{
    kfhCorrParams_t* p = kfhCorrParams(call);
    const int32_t N = 2 * call->slot[0].count;
    const int32_t S = static_cast<int32_t>(p->searchLen);
    if (N + 2 * S > kCorrScratch)
        return -1;
    if (N < S + static_cast<int32_t>(p->refLen * p->mode))
        return -2;
    if (p->refLen > 2048)
        return -4;
    uint32_t k = 0;
    while ((1u << k) <= p->refLen)
        k++;
    p->k = k;
    int64_t e = 0;
    for (uint32_t i = 0; i < p->refLen; i++)
        e += int32_t(p->ref[i]) * p->ref[i];
    e >>= k;
    p->norm = static_cast<int32_t>((int64_t(dspl_Sqrt32(static_cast<int32_t>(std::min<int64_t>(e, INT32_MAX)))) + 32768) / 65536);
    call->slot[2].count = S + 2;
    if (!call->slot[0].data || !(call->slot[2].flags & dspm_slot_OUT))
        return -16;
    if (p->refLen > 128)
        return -17;
    return 0;
}

int kfhCorrFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const kfhCorrParams_t* p = reinterpret_cast<const kfhCorrParams_t*>(call->Param);
    const uint32_t Lr = p->refLen, m = p->mode, N = 2u * static_cast<uint32_t>(call->slot[0].count);
    const uint16_t words[] = {static_cast<uint16_t>(Lr - 3), static_cast<uint16_t>(m), static_cast<uint16_t>(p->k - 1),
                              static_cast<uint16_t>(N - 1), 16574, 8703, static_cast<uint16_t>(p->searchLen - 1), 1407,
                              static_cast<uint16_t>(256 * Lr + m + 1024), 15874, 0, 4095,
                              static_cast<uint16_t>(p->searchStart)};
    std::memcpy(w, words, sizeof words);
    work[0] = 0;
    work[1] = static_cast<uint8_t>(Lr + 8);
    return static_cast<int>(sizeof words / sizeof words[0]);
}

namespace {

// Work memory of the correlation program: the samples of each stride's phase as doubles, with
// prefix sums of them and of their squares.
struct CorrWork {
    std::vector<double> seq[2];
    std::vector<int64_t> s1[2], s2[2];
    std::vector<double> ref;
};

CorrWork& corrWork()
{
    thread_local CorrWork work;
    return work;
}

// The sum of a[k] b[k] for k < n. Every product of two 16-bit values and every partial sum of
// fewer than 2^22 of them is an integer below 2^53: exact in doubles, so the order of the
// additions does not matter and the sum is the integer sum.
KFH_VECTOR_CLONES int64_t dot(const double* a, const double* b, int32_t n)
{
    using v4d = double __attribute__((vector_size(32)));
    v4d s0 = {0, 0, 0, 0}, s1 = s0;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        v4d a0, a1, b0, b1;
        std::memcpy(&a0, a + k, sizeof a0);
        std::memcpy(&a1, a + k + 4, sizeof a1);
        std::memcpy(&b0, b + k, sizeof b0);
        std::memcpy(&b1, b + k + 4, sizeof b1);
        s0 += a0 * b0;
        s1 += a1 * b1;
    }
    const v4d s = s0 + s1;
    double r = (s[0] + s[1]) + (s[2] + s[3]);
    for (; k < n; k++)
        r += a[k] * b[k];
    return static_cast<int64_t>(r);
}

// (C, E) words of one lag and the running best, from the lag's exact sums.
struct CorrBest {
    int best = -1;
    bool bestNeg = false;
    double bestAbs = 0;
};

void corrLag(int16_t* o, int32_t l, int32_t used, int64_t sx, int64_t sxx, int64_t rx, int64_t sr, int64_t refE, double norm, CorrBest& b)
{
    double rho = 0;
    if (used > 0 && refE > 0) {
        // used times the centred sums
        const int64_t cN = used * rx - sx * sr, eN = used * sxx - sx * sx;
        if (eN > 0)
            rho = (double(cN) / used) / std::sqrt(double(eN) / used * double(refE));
    }
    // (C, E): C / E is the squared magnitude of the correlation scaled by the reference
    // norm; its sign goes to the sign word, so either polarity refines alike.
    const double c = rho * norm;
    o[2 * l] = clip16(c * c * 16384);
    o[2 * l + 1] = 16384;
    if (std::abs(rho) > b.bestAbs) {
        b.bestAbs = std::abs(rho);
        b.best = l;
        b.bestNeg = rho < 0;
    }
}

}  // namespace

void kfhCorrHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const kfhCorrParams_t* p = kfhCorrParams(call);
    if (!in || !out2)
        return;
    const int16_t* x = halves(in);
    const int32_t N = std::max(2 * call->slot[0].count, 0);
    const int32_t S = static_cast<int32_t>(p->searchLen);
    const int32_t R = static_cast<int32_t>(p->refLen), step = static_cast<int32_t>(p->mode);
    // The sums are of 16-bit integers (under 2^53): exact in 64 bits, so the span's mean is taken
    // out of the correlation and the energy after summing, without rounding.
    int64_t refSum = 0, refE = 0;
    for (int32_t k = 0; k < R; k++) {
        refSum += p->ref[k];
        refE += int64_t(p->ref[k]) * p->ref[k];
    }
    auto* o = reinterpret_cast<int16_t*>(out2);
    const double norm = p->norm / 32768.0;
    CorrBest b;
    const int64_t start = p->searchStart;
    if ((step == 1 || step == 2) && R >= 0 && R < (1 << 22) && S >= 0 && start + S <= INT32_MAX) {
        // The samples a stride of 2 reads from one start are those of one phase (even or odd
        // index): each phase as its own sequence, so a span is contiguous in it, its sum and sum
        // of squares are two differences of prefix sums, and its correlation one dot product.
        // Only the samples the search reads: phase q's sequence starts at index first[q] of it.
        CorrWork& w = corrWork();
        const int64_t lo = std::min<int64_t>(start, N), hi = std::min<int64_t>(start + S + int64_t(std::max(R - 1, 0)) * step, N);
        int32_t first[2] = {0, 0};
        for (int32_t q = 0; q < step; q++) {
            const int32_t n = N > q ? (N - q + step - 1) / step : 0;
            first[q] = std::min<int32_t>(static_cast<int32_t>(lo / step), n);
            const int32_t end = std::min<int32_t>(static_cast<int32_t>((hi + step - 1) / step), n);
            const int32_t len = std::max(end - first[q], 0);
            std::vector<double>& seq = w.seq[q];
            std::vector<int64_t>& s1 = w.s1[q];
            std::vector<int64_t>& s2 = w.s2[q];
            seq.resize(size_t(len));
            s1.resize(size_t(len) + 1);
            s2.resize(size_t(len) + 1);
            s1[0] = s2[0] = 0;
            const int16_t* v = x + q + int64_t(first[q]) * step;
            for (int32_t i = 0; i < len; i++) {
                const int32_t a = v[int64_t(i) * step];
                seq[size_t(i)] = a;
                s1[size_t(i) + 1] = s1[size_t(i)] + a;
                s2[size_t(i) + 1] = s2[size_t(i)] + a * a;
            }
        }
        w.ref.assign(p->ref, p->ref + R);
        for (int32_t l = 0; l < S; l++) {
            const int32_t at = static_cast<int32_t>(start) + l;
            const int32_t q = at % step, i0 = at / step - first[q];
            const int32_t n = static_cast<int32_t>(w.seq[q].size());
            const int32_t used = at >= N ? 0 : std::min(R, n - i0);
            int64_t sx = 0, sxx = 0, rx = 0;
            if (used > 0) {
                sx = w.s1[q][size_t(i0 + used)] - w.s1[q][size_t(i0)];
                sxx = w.s2[q][size_t(i0 + used)] - w.s2[q][size_t(i0)];
                rx = dot(w.ref.data(), w.seq[q].data() + i0, used);
            }
            int64_t sr = refSum;
            for (int32_t k = std::max(used, 0); k < R; k++)
                sr -= p->ref[k];
            corrLag(o, l, used, sx, sxx, rx, sr, refE, norm, b);
        }
    } else {
        for (int32_t l = 0; l < S; l++) {
            const int32_t at = static_cast<int32_t>(p->searchStart) + l;
            int32_t used = at >= N ? 0 : R;
            if (used && at + int64_t(R - 1) * step >= N)
                used = step > 0 ? (N - 1 - at) / step + 1 : R;
            int64_t sx = 0, sxx = 0, rx = 0;
            const int16_t* v = x + at;
            for (int32_t k = 0; k < used; k++) {
                const int32_t a = v[k * step];
                sx += a;
                sxx += a * a;
                rx += p->ref[k] * a;
            }
            int64_t sr = refSum;
            for (int32_t k = used; k < R; k++)
                sr -= p->ref[k];
            corrLag(o, l, used, sx, sxx, rx, sr, refE, norm, b);
        }
    }
    o[2 * S] = b.best >= 0 ? 1 : 0;
    o[2 * S + 1] = static_cast<int16_t>(b.best < 0 ? 0 : b.best);
    o[2 * S + 2] = b.bestNeg ? -1 : 1;  // the sign word
    o[2 * S + 3] = 0;
}

// ---- the chain ----

void kfhCallsInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, KFH_PROG_FSKRX, kfhFskRxHost, kfhFskRxPre, kfhFskRxFill);
    dspm_ProgInstall(m, KFH_PROG_CORR, kfhCorrHost, kfhCorrPre, kfhCorrFill);
    dspm_ProgInstall(m, KFH_PROG_RESAMP, kfhResampHost, kfhResampPre, kfhResampFill);
    dspm_ProgInstall(m, KFH_PROG_ZBCORR, kfhZbCorrHost, kfhZbCorrPre, kfhZbCorrFill);
    dspm_ProgInstall(m, KFH_PROG_ZBRX, kfhZbRxHost, kfhZbRxPre, kfhZbRxFill);
}

const class_inst_t* kfhNearestOnGrid(const classCtx_t& cls, const kfhKind_t* K, const pdPulse_t* pd)
{
    const class_inst_t* best = nullptr;
    const class_inst_t* up = nullptr;
    uint32_t bestDist = K->PeriodTol + 1, upDist = K->PeriodTol;
    for (const class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (!i->class_xmit.Group || i->class_xmit.Group->Template != static_cast<int32_t>(K->Template))
            continue;
        uint32_t dist = 0;
        if (K->Period) {
            const int64_t P = K->Period;
            int64_t m = (int64_t(pd->Tstmp) - int64_t(i->class_xmit.LastSeen)) % P;
            if (m <= -P / 2)
                m += P;
            else if (m > P / 2)
                m -= P;
            dist = static_cast<uint32_t>(m < 0 ? -m : m);
        }
        if (dist < bestDist) {
            best = i;
            bestDist = dist;
        }
        if (i->State == class_inst_Up && i->Ref && dist < upDist) {
            up = i;
            upDist = dist;
        }
    }
    // An up sender's last slot may have been a piece that started late: a pending copy of it,
    // made from another reference, would otherwise choose the reference and take its slots.
    if (up)
        return up;
    if (!best || !best->Ref)
        return nullptr;
    const uint32_t limit = best->State == class_inst_Up ? 4 * K->PeriodTol : K->PeriodTol;
    return (!K->Period || bestDist < limit) ? best : nullptr;
}

uint8_t kfhTrackPri(const kfhKind_t* K, const class_inst_t* chosen, uint64_t tstmp)
{
    // A pending instance's pulses are what bring it up: at the low priorities of a recent sighting
    // they would be the first calls cancelled and the last served, and a busy band would keep it
    // pending until its age alone raised them.
    if (chosen->State != class_inst_Up)
        return K->Pri[7];
    const uint64_t age = tstmp - chosen->class_xmit.LastSeen;
    for (int k = 7; k >= 0; k--)
        if (K->AgeThresh[k] < age)
            return K->Pri[k];
    return K->Pri[0];
}

int kfhStartCalls(smc2plistHdr_t* list, smc2plistEnt_t* ent, pdPulse_t* pd)
{
    kfhCtx_t& c = kfhOf(list);
    kfhKind_t* K = kfhKindOfList(list);
    smc0dwell_t* d = pd->Dwell;
    if (!K || !d) {
        smc2plist_Del(list, pd);
        return -1;
    }
    // 1. The sample window.
    halsRerSamples_t req{};
    req.start = static_cast<int32_t>(int64_t(pd->Tstmp) - int64_t(d->Rer.BaseTime));
    req.end = req.start + static_cast<int32_t>(pd->Dur) + 1000;
    req.length = samplesOf(d, std::min<int64_t>(pd->Dur, int64_t(kTicksPerUs) * K->MinWindow));
    req.maximum = samplesOf(d, int64_t(kTicksPerUs) * K->MaxWindow);
    int32_t n = req.start >= 0 ? hals1rer_FindSamples(&d->Rer, &req) : -1;
    const smc0blk_t* sb = d->Sb[0];
    const uint8_t width = d->Bps;
    if (n >= 0 && sb && width) {
        const int64_t held = int64_t(d->Blk.SbValidA) * 8 / (2 * width);
        n = static_cast<int32_t>(std::clamp<int64_t>(held - req.countA, -1, n));
    }
    if (n <= 0 || !sb || !width || req.countA < 0) {
        smc2plist_Del(list, pd);
        return -1;
    }
    // 2.-3. The kind's references at its default priority; with several (DECT), an instance near
    // the pulse on its period grid has the pulse correlated with its own reference alone, at a
    // priority from the pulse's age since that instance's last.
    const int16_t* refs[KFH_MAXREF] = {};
    int32_t refIdx[KFH_MAXREF] = {};
    int nRefs = std::min<int>(K->nRefs, KFH_MAXREF);
    for (int r = 0; r < nRefs; r++) {
        refs[r] = K->Refs[r];
        refIdx[r] = r;
    }
    uint8_t pri = K->Pri[7];
    uint32_t chosenBy = 0;
    if (K->nRefs > 1)
        if (const class_inst_t* i = kfhNearestOnGrid(*c.cls, K, pd)) {
            refs[0] = i->Ref;
            refIdx[0] = i->refIndex;
            nRefs = 1;
            chosenBy = static_cast<uint32_t>(i->class_xmit.InstID);
            pri = kfhTrackPri(K, i, pd->Tstmp);
        }
    // 4. The FSK receive call.
    dspm_call_t* rx = class_CallAlloc(*c.cls, pri);
    if (!rx) {
        smc2plist_Del(list, pd);
        return -1;
    }
    deLog2Printf(L(), 9, "$$$$ classCall1 = %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(rx)));
    c.nRxCalls++;
    kfhFskRxParams_t* rp = kfhFskRxParams(rx);
    // The call keeps its own record of the dwell's sample buffer: the program reads the samples
    // when it runs, and the dwell stays held until then (the pulse's entry).
    dspm_blk_t& blk = rp->samples;
    blk.Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sb->Addr));
    blk.Size = sb->Size;
    blk.Flags = static_cast<uint8_t>((sb->Kind == smc0blk_kind_Host ? dspm_blk_HOST : dspm_blk_CHIP) | dspm_blk_WRITTEN);
    rp->start = d->Rer.BaseTime + static_cast<uint64_t>(std::max(req.resStart, 0));
    rp->offset = pd->CF - static_cast<int32_t>(d->CF);
    rp->rate = d->BW;
    rp->dec = d->BW / 2000;
    if (!((rp->dec == 20) || (rp->dec >= 1 && rp->dec <= 10)))
        peFatalError("class2_kfh", __LINE__, 0,
                     "(pwaFskRx1Params->decRate == 20) || ((pwaFskRx1Params->decRate >= 1) && (pwaFskRx1Params->decRate <= 10))");
    rp->lvl1 = (int32_t(d->Rer.Gain) + pd->PwrAvg + req.level) / 128;
    rp->lvl2 = (int32_t(d->Rer.Gain) + pd->PwrPk + req.level) / 128;
    rp->g1 = 2;
    rp->g2 = 128;
    rp->g3 = static_cast<uint32_t>(req.level - static_cast<int32_t>(std::lround(1280.0 * std::log10(double(rp->dec)))) - 2688);
    rp->g4 = 1920;
    rp->chanKhz = K->ChanKhz;
    rx->Func = KFH_PROG_FSKRX;
    rx->Flags = 0;
    rx->Pri = pri;
    rx->entry = ent;
    rx->List = list;
    rx->Pulse = pd;
    rx->TmplId = K->Template;
    rx->Callback = fskRx1Done;
    // Every listed pulse gets a call: a host copy of its samples would take the host pool and a
    // copy cycle each, where the engine reads card memory itself.
    rx->slot[0] = dspm_slot_t{&blk, nullptr, req.countA, n, width, static_cast<uint8_t>(dspm_slot_IN | dspm_slot_INPLACE), 0, 0};
    rx->slot[1] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_KEEP | dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    rx->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_KEEP | dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    if (!dspm_Req(*list->Engine->If.dspm, rx))
        return -1;  // completed as aborted already
    smc2plistTag_t* t261 = kfhAddTag(list, pd, KFH_TAG_RX_OUT, K->Template, rx);
    if (!t261) {
        deLog2Puts(L(), 9, "$$$$ Cancle 5");
        dspm_CanSingle(rx);
        return -1;
    }
    rx->Tag = t261;
    // 5. The correlations follow once the receive call is done (fskRx1Done): a listed pulse then
    // holds one call record while it waits for the engine, not one per reference.
    for (int r = 0; r < nRefs; r++) {
        rp->refs[r] = refs[r];
        rp->refIdx[r] = refIdx[r];
    }
    rp->nRefs = nRefs;
    rp->chosenBy = chosenBy;
    return 1;
}

namespace {

// One correlation per reference, children of the finished receive call (with none started, the
// receive call's release takes the pulse out of its list).
void startCorrelations(dspm_call_t* rx)
{
    const kfhFskRxParams_t* rp = kfhFskRxParams(rx);
    auto* list = static_cast<smc2plistHdr_t*>(rx->List);
    kfhCtx_t& c = kfhOf(list);
    auto* pd = static_cast<pdPulse_t*>(rx->Pulse);
    auto* ent = static_cast<smc2plistEnt_t*>(rx->entry);
    const kfhKind_t* K = kfhKindOfList(list);
    if (!K)
        return;
    const uint8_t pri = rx->Pri;
    int started = 0;
    for (int r = 0; r < rp->nRefs; r++) {
        dspm_call_t* cc = class_CallAlloc(*c.cls, pri);
        if (!cc)
            continue;
        deLog2Printf(L(), 9, "$$$$ classCall2 = %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(cc)));
        c.nCorrCalls++;
        const int32_t avail = 2 * rx->slot[1].count - static_cast<int32_t>(K->RefLen);
        const uint32_t searchLen = static_cast<uint32_t>(std::max<int32_t>(0, std::min<int32_t>(avail, static_cast<int32_t>(K->SearchLen))));
        if (K->Template == 28) {
            // 802.15.4: the baseband from sample 80 on.
            kfhZbCorrParams_t* zp = kfhZbCorrParams(cc);
            zp->ref = rp->refs[r];
            zp->refLen = K->RefLen;
            zp->refIndex = rp->refIdx[r];
            zp->mode = 2;
            zp->searchStart = K->SearchStart;
            zp->searchLen = searchLen;
            cc->Func = KFH_PROG_ZBCORR;
            cc->slot[0] = dspm_slot_t{rx->slot[2].data, nullptr, rx->slot[2].offset + 80, std::max(rx->slot[2].count - 80, 0), 16, dspm_slot_IN, 0, 0};
            cc->slot[1] = dspm_slot_t{rx->slot[1].data, nullptr, 0, rx->slot[1].count, 16, dspm_slot_IN, 0, 0};
            deLog2Printf(L(), 9, "oRns=%d iRoff=%d iRns=%d", static_cast<int>(rx->slot[2].count), 80,
                         static_cast<int>(cc->slot[0].count));
        } else {
            kfhCorrParams_t* cp = kfhCorrParams(cc);
            cp->ref = rp->refs[r];
            cp->refLen = K->RefLen;
            cp->refIndex = rp->refIdx[r];
            cp->searchStart = K->SearchStart;
            cp->searchLen = searchLen;
            cp->mode = (K->Template == 26 || K->Template == 35) ? 1 : 2;
            cp->late = static_cast<int32_t>(int64_t(rp->start) - int64_t(pd->Tstmp));
            cc->Func = KFH_PROG_CORR;
            cc->slot[0] = dspm_slot_t{rx->slot[1].data, nullptr, 0, rx->slot[1].count, 16, dspm_slot_IN, 0, 0};
        }
        cc->Flags = 0;
        cc->Pri = pri;
        cc->parent = rx;
        cc->entry = ent;
        cc->List = list;
        cc->Pulse = pd;
        cc->TmplId = K->Template;
        cc->InstId = rp->chosenBy;
        cc->Callback = kfhCorrDone;
        cc->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
        if (!dspm_Req(dspm_Of(rx), cc)) {
            deLog2Printf(L(), 9, "$$$$ Cancle 3 %d %d", r, static_cast<int>(K->Template));
            continue;
        }
        smc2plistTag_t* t264 = kfhAddTag(list, pd, KFH_TAG_CORR_OUT, K->Template, cc);
        if (!t264) {
            deLog2Printf(L(), 9, "$$$$ Cancle 4 %d %d", r, static_cast<int>(K->Template));
            dspm_CanSingle(cc);
            continue;
        }
        cc->Tag = t264;
        started++;
    }
    if (started == 0)
        deLog2Printf(L(), 9, "$$$$ Cancle 4.5 %d %d", 0, static_cast<int>(K->Template));
}

// An 802.11 FH frame: its header and a 1 Mbit/s payload by the sequence detector from the
// complex samples the receive call kept, a 2 Mbit/s payload from their discriminator (its four
// levels blur in the kind's narrow channel).
void decodeFh(const dspm_call_t* call, const int16_t* s, int32_t n, int16_t dc, int32_t peak, kfhTagData_t* t)
{
    const dspm_call_t* rx = call->parent;
    const dspm_slot_t* o2 = rx ? &rx->slot[2] : nullptr;
    if (!o2 || !o2->data || o2->count < 2 || o2->count - 1 < n) {
        kfhDecodeFh(s, n, dc, peak, t);
        return;
    }
    static thread_local std::vector<int16_t> wide;
    wide.resize(size_t(o2->count - 1));
    const auto* iq = reinterpret_cast<const uint32_t*>(o2->data->Addr) + o2->offset;
    const int16_t wideDc = kfhDiscriminate(iq, o2->count, wide.data());
    kfhDecodeFh(s, n, dc, peak, t, wide.data(), wideDc, iq, o2->count);
}

}  // namespace

void fskRx1Done(dspm_call_t* call)
{
    kfhCtx_t& c = kfhOf(static_cast<const smc2plistHdr_t*>(call->List));
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    kfhDropCallTag(pd, KFH_TAG_RX_OUT, call);
    c.nRxCalls--;
    // Nothing is left on the pulse: its correlations carry the results, and a cancelled
    // analysis has none (tags are few and a busy band's pulses wait long for their dwell's end).
    if (call->Flags & dspm_call_ABORT)
        deLog2Puts(L(), 9, "fskRx1Done: ABORT");
    else
        startCorrelations(call);
    dspm_Free(call);  // kept until its correlations are done; with none, the pulse leaves its list
}

void kfhCorrDone(dspm_call_t* call)
{
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    auto* list = static_cast<smc2plistHdr_t*>(call->List);
    kfhCtx_t& c = kfhOf(list);
    kfhDropCallTag(pd, KFH_TAG_CORR_OUT, call);
    c.nCorrCalls--;
    if (call->Flags & dspm_call_ABORT) {
        deLog2Puts(L(), 9, "kfhCorrDone: ABORT");
        dspm_Free(call);
        return;
    }
    const kfhKind_t* K = kfhKindOfList(list);
    if (!K) {
        dspm_Free(call);
        return;
    }
    const kfhCorrParams_t* cp = kfhCorrParams(call);
    // DECT's result goes on with its resampling call (or a below-threshold tag): it needs no tag
    // of its own.
    kfhTagData_t dectResult{};
    dectResult.Status = KFH_STATUS_NONE;
    kfhTagData_t* t = &dectResult;
    if (K->Template != 26) {
        smc2plistTag_t* rt = kfhAddTag(list, pd, KFH_TAG_CORR_DONE, call->TmplId, nullptr);
        if (!rt) {
            dspm_Free(call);
            return;
        }
        t = kfhTag(rt);
    }
    t->Ref = cp->ref;
    t->RefIndex = static_cast<int16_t>(cp->refIndex);
    t->InstId = call->InstId;
    if (call->Func == KFH_PROG_ZBCORR) {
        zbCorrDone(K, call, pd, t);
        kfhClassify(list, pd);
        dspm_Free(call);
        return;
    }
    const int16_t* o = halves(reinterpret_cast<const uint32_t*>(call->slot[2].data->Addr) + call->slot[2].offset);
    const int32_t S = static_cast<int32_t>(cp->searchLen);
    const int16_t* s = halves(reinterpret_cast<const uint32_t*>(call->slot[0].data->Addr) + call->slot[0].offset);
    const int32_t nS = 2 * call->slot[0].count;
    const int16_t dc = nS >= 1 ? s[nS - 1] : 0;
    if (S <= 0 || o[2 * S] == 0) {
        t->Result = -1;
    } else {
        const int j = o[2 * S + 1];
        const int16_t v = kfhCorrPeak(o, S, j);
        const int16_t av = v < 0 ? static_cast<int16_t>(-v) : v;
        const int16_t val = av >= cp->norm ? int16_t(0x7FFF) : kfhDiv15(av, static_cast<int16_t>(cp->norm));
        const int32_t peak = j + static_cast<int32_t>(cp->searchStart);
        deLog2Printf(L(), 9, "Tstmp=%u CF=%u BW=%u idxMax=%d srchStart=%d valMax=%d dc=%d", static_cast<unsigned>(pd->Tstmp),
                     pd->CF, pd->BW, j, static_cast<int>(cp->searchStart), val, dc);
        deLog2Printf(L(), 9, "!!!! Corr Done 2: corrVal=%d corrIdx=%d", val, peak);
        if (val < K->CorrThresh) {
            t->Result = -2;
            if (smc2plistTag_t* t274 = kfhAddTag(list, pd, KFH_TAG_RS_DONE, call->TmplId, nullptr))
                kfhTag(t274)->Ref = cp->ref;
            deLog2Printf(L(), 9, "@@@@ kfhCorrDone: maxCorrIdx = %u maxCorrVal=%d", static_cast<unsigned>(peak), val);
        } else {
            deLog2Printf(L(), 9, "!!!! Corr pass: corrVal=%d corrIdx=%d", val, peak);
            t->SyncPol = o[2 * S + 2] < 1 ? -1 : 1;
            // From the pulse's start, at 2 Msample/s (20 ticks a sample) after the decimation.
            t->SyncAt = static_cast<int16_t>(std::clamp<int32_t>(peak + cp->late / 20, INT16_MIN, INT16_MAX));
            deLog2Printf(L(), 9, "TAG_SYNC=%8X", static_cast<unsigned>(t->SyncPol));
            const int32_t nData = nS - 2;  // the DC estimate's pair closes the samples
            if (K->Template == 1 || K->Template == 17)
                kfhDecodeBt(K, s, nData, dc, peak, t);
            else if (K->Template == 10)
                decodeFh(call, s, nData, dc, peak, t);
            else if (K->Template == 35)
                kfhDecodeXbox(kfhKindOf(c, 1), s, nData, dc, t);
            else if (K->Template == 26) {
                deLog2Printf(L(), 9, "DECT_STAT_TIME: %u %u %d %u %u %u", pd->CF, pd->BW, peak, static_cast<unsigned>(pd->Tstmp),
                             pd->Dur, static_cast<unsigned>(t->RefIndex));
                kfhDectStartResamp(call, peak, t);
            }
            t->Result = 0;
        }
    }
    kfhClassify(list, pd);
    dspm_Free(call);
}
