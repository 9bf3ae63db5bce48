#include "sensor/pwa/canopy/src/canopy_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/dspm_prog.h"

static_assert(offsetof(dspm_call_t, Param) % alignof(canopyParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(canopyParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

canopyParams_t* canopyParams(dspm_call_t* call) { return reinterpret_cast<canopyParams_t*>(call->Param); }
const canopyParams_t* canopyParams(const dspm_call_t* call) { return reinterpret_cast<const canopyParams_t*>(call->Param); }

void canopySpectrumInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, CANOPY_PROG, canopyHost, canopyPre, canopyFill);
}

int canopyPre(dspm_call_t* call)
{
    const canopyParams_t* p = canopyParams(call);
    if (!call->slot[0].data || !(call->slot[2].flags & dspm_slot_OUT))
        return -1;
    if (p->nSeg == 0 || p->nSeg > CANOPY_MAXPOS / 2 || p->dec == 0 || p->dec > 2 || p->span == 0 || p->exponent != 5 || p->subSpectra != 2)
        return -1;
    // Positions ascend and stay inside the input.
    for (uint32_t k = 0; k < 2 * p->nSeg; k++)
        if ((k && p->pos[k] < p->pos[k - 1]) || int64_t(p->pos[k]) + CANOPY_TAIL > call->slot[0].count)
            return -2;
    call->slot[2].count = (CANOPY_MAXREC * CANOPY_RECWORDS + 2) / 2;  // 16-bit words, two per element
    return 0;
}

int canopyFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const canopyParams_t* p = canopyParams(call);
    const uint32_t M = p->dec, K = p->nSeg, bins = 1u << p->exponent, R = CANOPY_BLOCKS;
    const uint16_t words[] = {0x8010,
                              static_cast<uint16_t>(dspm_NcoWord(p->offset, p->span)),
                              10,
                              40,
                              static_cast<uint16_t>(M),
                              static_cast<uint16_t>(M - 2),
                              static_cast<uint16_t>(K - 1),
                              3,
                              12542,
                              20574,
                              20606,
                              20512,
                              static_cast<uint16_t>((M >> 7 | 0x44) << 8 | (2 * M & 0xFF)),
                              3586,
                              1540,
                              3566,
                              static_cast<uint16_t>(bins),
                              static_cast<uint16_t>(R),
                              static_cast<uint16_t>(bins / 2 + 8448),
                              8702,
                              static_cast<uint16_t>(16 - p->exponent),
                              static_cast<uint16_t>(bins * R / 2 - 1),
                              static_cast<uint16_t>(p->minLevel),
                              static_cast<uint16_t>(p->spare),
                              0,
                              16};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

namespace {

constexpr double kPi = 3.14159265358979323846;
static_assert((CANOPY_BINS & (CANOPY_BINS - 1)) == 0, "bins index by mask");

// The 40 MHz stream's low-pass before every second sample is kept (Q15, Hamming-windowed sinc cut
// at a quarter of the input rate): a 2-sample average let neighbours 10 to 20 MHz away fold in
// almost unattenuated and draw a second peak.
constexpr int kTaps = 8;
constexpr double kHalfRate[kTaps] = {-169, -750, 3170, 14133, 14133, 3170, -750, -169};
static_assert(kHalfRate[0] + kHalfRate[1] + kHalfRate[2] + kHalfRate[3] == 16384, "unit gain at 0 Hz");

// The transform's turns and window: turn (bin k, sample n) is the k - 16 th root's n th power, laid
// out per sample so a sample's products with every bin are one vector loop.
struct SpectrumTables {
    double re[CANOPY_BINS][CANOPY_BINS], im[CANOPY_BINS][CANOPY_BINS];
    double window[CANOPY_BINS];
    SpectrumTables()
    {
        std::complex<double> t[CANOPY_BINS];
        for (int k = 0; k < CANOPY_BINS; k++)
            t[k] = std::polar(1.0, -2 * kPi * k / CANOPY_BINS);
        for (int n = 0; n < CANOPY_BINS; n++)
            for (int k = 0; k < CANOPY_BINS; k++) {
                const int f = k - CANOPY_BINS / 2;  // bin 0 is the lowest frequency
                re[n][k] = t[(f * n) & (CANOPY_BINS - 1)].real();
                im[n][k] = t[(f * n) & (CANOPY_BINS - 1)].imag();
            }
        for (int n = 0; n < CANOPY_BINS; n++)
            window[n] = 0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / CANOPY_BINS);
    }
};

const SpectrumTables& spectrumTables()
{
    static const SpectrumTables t;
    return t;
}

// Built once for the baseline and once for AVX2 (no FMA, so no product is fused into a sum: the
// lanes do exactly the scalar operations), the processor's choice taken at load time.
#if defined(__x86_64__) && defined(__GNUC__)
#define CANOPY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CANOPY_VECTOR_CLONES
#endif

// One sub-spectrum: 32-bin power spectra (Hann window, bins from -rate/2 up) of four blocks of
// the reduced stream (I and Q apart), averaged. Each bin sums its products in sample order, as a
// bin at a time would; the bins side by side fill the vectors.
CANOPY_VECTOR_CLONES void subSpectrum(const double* zr, const double* zi, double* out)
{
    const SpectrumTables& T = spectrumTables();
    std::fill(out, out + CANOPY_BINS, 0.0);
    for (int b = 0; b < CANOPY_BLOCKS; b++) {
        double xr[CANOPY_BINS], xi[CANOPY_BINS];
        for (int n = 0; n < CANOPY_BINS; n++) {
            xr[n] = zr[b * CANOPY_BINS + n] * T.window[n];
            xi[n] = zi[b * CANOPY_BINS + n] * T.window[n];
        }
        double ar[CANOPY_BINS] = {}, ai[CANOPY_BINS] = {};
        for (int n = 0; n < CANOPY_BINS; n++) {
            const double r = xr[n], i = xi[n];
            const double* tr = T.re[n];
            const double* ti = T.im[n];
            for (int k = 0; k < CANOPY_BINS; k++) {
                ar[k] += r * tr[k] - i * ti[k];
                ai[k] += r * ti[k] + i * tr[k];
            }
        }
        for (int k = 0; k < CANOPY_BINS; k++)
            out[k] += ar[k] * ar[k] + ai[k] * ai[k];
    }
}

// Work memory of the program, kept across calls on the thread that runs them: the oscillator's
// phasors over one record (and the filter's reach past it), the mixed samples and the blocks' running phasors.
struct CanopyWork {
    std::vector<double> c, s, bc, bs, mr, mi;
};

CanopyWork& canopyWork()
{
    thread_local CanopyWork work;
    return work;
}

// min(lround(v), 0xFFFE) as a 16-bit word without the library call, for every double alike (lround
// gives LONG_MIN past the long's range and for NaN: word 0).
uint16_t binWord(double v)
{
    if (v >= 65533.5)
        return v < 0x1p63 ? uint16_t(0xFFFE) : uint16_t(0);
    if (!(v > -0x1p63))
        return 0;
    if (v <= -0.5)
        return static_cast<uint16_t>(std::lround(v));  // negative: the word of the long, as before
    const int32_t t = static_cast<int32_t>(v);  // toward zero; v - t is exact
    return static_cast<uint16_t>(t + (v - t >= 0.5));
}

}  // namespace

void canopyHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const canopyParams_t* p = canopyParams(call);
    if (!in || !out2)
        return;
    auto* w = reinterpret_cast<uint16_t*>(out2);
    w[0] = 0xFFFF;
    const int D = static_cast<int>(p->dec);
    if (D < 1 || D > 2)
        return;
    const int perRecord = 2 * CANOPY_BLOCKS * CANOPY_BINS;  // reduced samples
    const int64_t count = call->slot[0].count;
    // The pulse centre mixed to zero; then, at 40 MHz, low-passed and every second sample kept.
    const double step = -2 * kPi * double(p->offset) / double(p->span);
    // Records placed evenly over the segments that hold at least one.
    int64_t places[CANOPY_MAXREC];
    int nPlaces = 0;
    int64_t total = 0;
    for (uint32_t s = 0; s < p->nSeg; s++) {
        const int64_t n = (int64_t(p->pos[2 * s + 1]) - p->pos[2 * s]) / D;
        total += std::max<int64_t>(n / perRecord, 0);
    }
    if (total <= 0)
        return;
    const int64_t every = std::max<int64_t>(total / CANOPY_MAXREC, 1);
    int64_t idx = 0;
    for (uint32_t s = 0; s < p->nSeg && nPlaces < CANOPY_MAXREC; s++) {
        const int64_t n = (int64_t(p->pos[2 * s + 1]) - p->pos[2 * s]) / D;
        for (int64_t r = 0; r < n / perRecord && nPlaces < CANOPY_MAXREC; r++, idx++)
            if (idx % every == 0)
                places[nPlaces++] = int64_t(p->pos[2 * s]) + r * perRecord * D;
    }
    // The oscillator by a complex recurrence, restarted from the exact phase every block of
    // kMixBlock samples. The blocks do not depend on each other: their recurrences run side by
    // side (a vector across blocks) rather than one long chain, each step as the chain took it.
    constexpr int kMixBlock = 64;
    const int64_t span = int64_t(perRecord) * D;
    const int64_t mixed = D == 1 ? span : span + kTaps - D;  // the filter reads past the record
    const int64_t blocks = (mixed + kMixBlock - 1) / kMixBlock;
    static_assert(2 * CANOPY_BLOCKS * CANOPY_BINS % kMixBlock == 0, "a record holds whole blocks");
    CanopyWork& cw = canopyWork();
    double zr[2 * CANOPY_BLOCKS * CANOPY_BINS], zi[2 * CANOPY_BLOCKS * CANOPY_BINS];
    std::vector<double>& mr = cw.mr;
    std::vector<double>& mi = cw.mi;
    double spec[2][CANOPY_BINS];
    const double tc = std::cos(step), ts = std::sin(step);
    int written = 0;
    for (int r = 0; r < nPlaces; r++) {
        const int64_t at = places[r];
        if (at + mixed > count)
            break;
        cw.c.resize(size_t(blocks * kMixBlock));
        cw.s.resize(size_t(blocks * kMixBlock));
        mr.resize(size_t(mixed));
        mi.resize(size_t(mixed));
        cw.bc.resize(size_t(blocks));
        cw.bs.resize(size_t(blocks));
        double* bc = cw.bc.data();
        double* bs = cw.bs.data();
        for (int64_t b = 0; b < blocks; b++) {
            const double a = std::fmod(step * double(at + b * kMixBlock), 2 * kPi);
            bc[b] = std::cos(a);
            bs[b] = std::sin(a);
        }
        double* oc = cw.c.data();
        double* os = cw.s.data();
        for (int t = 0; t < kMixBlock; t++)
            for (int64_t b = 0; b < blocks; b++) {
                const double c = bc[b], s = bs[b];
                oc[b * kMixBlock + t] = c;
                os[b * kMixBlock + t] = s;
                bc[b] = c * tc - s * ts;
                bs[b] = c * ts + s * tc;
            }
        const uint32_t* v = in + at;
        for (int64_t i = 0; i < mixed; i++) {
            const double xr = static_cast<int16_t>(v[i] & 0xFFFF), xi = static_cast<int16_t>(v[i] >> 16);
            mr[size_t(i)] = xr * oc[i] - xi * os[i];
            mi[size_t(i)] = xr * os[i] + xi * oc[i];
        }
        if (D == 1) {
            std::copy(mr.begin(), mr.begin() + perRecord, zr);
            std::copy(mi.begin(), mi.begin() + perRecord, zi);
        } else {
            for (int k = 0; k < perRecord; k++) {
                double ar = 0, ai = 0;
                for (int t = 0; t < kTaps; t++) {
                    ar += kHalfRate[t] * mr[size_t(2 * k + t)];
                    ai += kHalfRate[t] * mi[size_t(2 * k + t)];
                }
                zr[k] = ar / 32768.0;
                zi[k] = ai / 32768.0;
            }
        }
        subSpectrum(zr, zi, spec[0]);
        subSpectrum(zr + CANOPY_BLOCKS * CANOPY_BINS, zi + CANOPY_BLOCKS * CANOPY_BINS, spec[1]);
        // Scaled into 16 bits: a fixed unit, then halved until the level fits (block floating point).
        constexpr double kUnit = double(CANOPY_BLOCKS) * CANOPY_BINS * 256.0;
        double sum = 0;
        for (int h = 0; h < 2; h++)
            for (int k = 0; k < CANOPY_BINS; k++)
                sum += spec[h][k] / kUnit;
        double level = sum / 2;
        int shift = 0;
        while (level > 60000.0) {
            level /= 2;
            shift++;
        }
        if (level < p->minLevel)
            continue;
        uint16_t* rec = w + written * CANOPY_RECWORDS;
        std::fill(rec, rec + CANOPY_RECWORDS, uint16_t(0));
        rec[0] = static_cast<uint16_t>(r | shift << 8);
        rec[1] = static_cast<uint16_t>(std::lround(level));
        rec[2] = static_cast<uint16_t>(std::min<int64_t>(at, 0xFFFF));
        const double down = std::ldexp(1.0, -shift);  // x down == ldexp(x, -shift), both rounded once
        for (int h = 0; h < 2; h++)
            for (int k = 0; k < CANOPY_BINS; k++)
                rec[6 + h * CANOPY_BINS + k] = binWord(spec[h][k] / kUnit * down);
        written++;
        w[written * CANOPY_RECWORDS] = 0xFFFF;
    }
}

namespace {

uint32_t sum3(const uint16_t* b, int i)
{
    uint32_t s = b[i];
    if (i > 0)
        s += b[i - 1];
    if (i < CANOPY_BINS - 1)
        s += b[i + 1];
    return s;
}

uint32_t pct(uint64_t x, uint32_t p) { return static_cast<uint32_t>(x * p / 100); }

// A tone of the frame is a line about two bins wide (its symbol rate is an eighth of the tones'
// separation): its three-bin sum stands well above the bins three away. A hopper's packet beside
// a wider emitter, or the shoulder of one, gives a "partner" that is no line at all.
bool isLine(const uint16_t* b, int c, uint32_t sum)
{
    uint32_t side = 0;
    for (int k : {c - 3, c + 3})
        if (k >= 0 && k < CANOPY_BINS)
            side = std::max<uint32_t>(side, b[k]);
    return sum >= 6 * side;
}

}  // namespace

canopyPeak_t canopyPeakTest(const uint16_t* b, uint32_t A)
{
    canopyPeak_t r;
    int l = 0;
    uint32_t v = 0;
    for (int i = 0; i < CANOPY_BINS; i++) {
        const uint32_t s = sum3(b, i);
        if (s > v || i == 0) {
            v = s;
            l = i;
        }
    }
    int o;
    uint32_t m;
    if (l >= 17 || l <= 14) {
        o = l >= 17 ? l - 16 : l + 16;
        const int toward = o < l ? o + 1 : o - 1;
        if (sum3(b, toward) >= sum3(b, o))
            o = toward;
        m = sum3(b, o);
    } else {
        const uint32_t hi = uint32_t(b[30]) + b[31], lo = uint32_t(b[0]) + b[1];
        o = hi > lo ? 31 : 0;
        m = hi > lo ? hi : lo;
    }
    uint16_t peak = 0;
    for (int i = 0; i < CANOPY_BINS; i++)
        peak = std::max(peak, b[i]);
    int high = 0;
    for (int i = 0; i < CANOPY_BINS; i++)
        if (std::abs(i - l) > 1 && std::abs(i - o) > 1 && uint64_t(b[i]) * 100 >= uint64_t(peak) * 40)
            high++;
    r.l = l;
    r.o = o;
    r.v = v;
    r.m = m;
    r.sepKhz = static_cast<uint32_t>(uint64_t(std::abs(o - l)) * 20000 / 32);
    r.lines = isLine(b, l, v) && isLine(b, o, m);
    if (v > 1000) {
        r.detected = m + v > pct(A, 30) && v > pct(A, 25) && m > pct(A, 10);
        if (r.detected) {
            r.twoPeak = m >= pct(v, 30);
            r.onePeak = !r.twoPeak;
        }
    } else {
        r.detected = m + v > pct(A, 35) && v > pct(A, 25) && high <= 6 && m > pct(A, 3);
        if (r.detected) {
            r.twoPeak = m >= pct(v, 10);
            r.onePeak = !r.twoPeak && v == 1000;
        }
    }
    return r;
}
