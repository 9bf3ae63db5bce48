#include "sensor/pwa/canopy/src/canopy_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "sensor/src/dspm/dspm_main.h"

static_assert(offsetof(dspm_call_t, Param) % alignof(canopyParams_t) == 0, "parameters sit aligned in a call");
static_assert(sizeof(canopyParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

canopyParams_t* canopyParams(dspm_call_t* call) { return reinterpret_cast<canopyParams_t*>(call->Param); }
const canopyParams_t* canopyParams(const dspm_call_t* call) { return reinterpret_cast<const canopyParams_t*>(call->Param); }

void canopySpectrumInit()
{
    dspm_func_t& f = dspm_Ctx().dspm_FuncTab[CANOPY_PROG];
    f.pfnHost = canopyHost;
    f.pfnPre = canopyPre;
}

int canopyPre(dspm_call_t* call)
{
    const canopyParams_t* p = canopyParams(call);
    if (!call->slot[0].data || !(call->slot[2].flags & dspm_slot_OUT))
        return -1;
    if (p->nSeg == 0 || p->nSeg > CANOPY_MAXPOS / 2 || p->dec == 0 || p->span == 0 || p->exponent != 5 || p->subSpectra != 2)
        return -1;
    // Positions ascend and stay inside the input.
    for (uint32_t k = 0; k < 2 * p->nSeg; k++)
        if ((k && p->pos[k] < p->pos[k - 1]) || int64_t(p->pos[k]) + CANOPY_TAIL > call->slot[0].count)
            return -2;
    call->slot[2].count = (CANOPY_MAXREC * CANOPY_RECWORDS + 2) / 2;  // 16-bit words, two per element
    return 0;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
static_assert((CANOPY_BINS & (CANOPY_BINS - 1)) == 0, "bins index by mask");

// One sub-spectrum: 32-bin power spectra (Hann window, bins from -rate/2 up) of four blocks of
// the reduced stream, averaged.
void subSpectrum(const std::complex<double>* z, double* out)
{
    static const auto table = [] {
        std::vector<std::complex<double>> t(CANOPY_BINS);
        for (int k = 0; k < CANOPY_BINS; k++)
            t[size_t(k)] = std::polar(1.0, -2 * kPi * k / CANOPY_BINS);
        return t;
    }();
    static const auto window = [] {
        std::vector<double> w(CANOPY_BINS);
        for (int n = 0; n < CANOPY_BINS; n++)
            w[size_t(n)] = 0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / CANOPY_BINS);
        return w;
    }();
    std::fill(out, out + CANOPY_BINS, 0.0);
    for (int b = 0; b < CANOPY_BLOCKS; b++) {
        const std::complex<double>* x = z + b * CANOPY_BINS;
        // The windowed block once; the products written out in real arithmetic (the complex
        // product's operations without its checks for infinities).
        double xr[CANOPY_BINS], xi[CANOPY_BINS];
        for (int n = 0; n < CANOPY_BINS; n++) {
            xr[n] = x[n].real() * window[size_t(n)];
            xi[n] = x[n].imag() * window[size_t(n)];
        }
        for (int k = 0; k < CANOPY_BINS; k++) {
            const int f = k - CANOPY_BINS / 2;  // bin 0 is the lowest frequency
            double ar = 0, ai = 0;
            for (int n = 0; n < CANOPY_BINS; n++) {
                const std::complex<double>& t = table[size_t((f * n) & (CANOPY_BINS - 1))];
                ar += xr[n] * t.real() - xi[n] * t.imag();
                ai += xr[n] * t.imag() + xi[n] * t.real();
            }
            out[k] += ar * ar + ai * ai;
        }
    }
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
    const int perRecord = 2 * CANOPY_BLOCKS * CANOPY_BINS;  // reduced samples
    const int64_t count = call->slot[0].count;
    // The pulse centre mixed to zero; then D samples averaged into one of the 20 MHz grid.
    const double step = -2 * kPi * double(p->offset) / double(p->span);
    // Records placed evenly over the segments that hold at least one.
    struct Place {
        int64_t start;
    };
    std::vector<Place> places;
    int64_t total = 0;
    for (uint32_t s = 0; s < p->nSeg; s++) {
        const int64_t n = (int64_t(p->pos[2 * s + 1]) - p->pos[2 * s]) / D;
        total += std::max<int64_t>(n / perRecord, 0);
    }
    if (total <= 0)
        return;
    const int64_t every = std::max<int64_t>(total / CANOPY_MAXREC, 1);
    int64_t idx = 0;
    for (uint32_t s = 0; s < p->nSeg && int(places.size()) < CANOPY_MAXREC; s++) {
        const int64_t n = (int64_t(p->pos[2 * s + 1]) - p->pos[2 * s]) / D;
        for (int64_t r = 0; r < n / perRecord && int(places.size()) < CANOPY_MAXREC; r++, idx++)
            if (idx % every == 0)
                places.push_back({int64_t(p->pos[2 * s]) + r * perRecord * D});
    }
    std::vector<std::complex<double>> z(static_cast<size_t>(perRecord));
    double spec[2][CANOPY_BINS];
    int written = 0;
    for (size_t r = 0; r < places.size(); r++) {
        const int64_t at = places[r].start;
        if (at + int64_t(perRecord) * D > count)
            break;
        // The oscillator by a complex recurrence, restarted from the exact phase every block.
        constexpr int kMixBlock = 64;
        const double tc = std::cos(step), ts = std::sin(step);
        double c = 0, s = 0;
        int64_t i = 0;
        for (int k = 0; k < perRecord; k++) {
            double ar = 0, ai = 0;
            for (int j = 0; j < D; j++, i++) {
                const int64_t n = at + i;
                if (i % kMixBlock == 0) {
                    const double a = std::fmod(step * double(n), 2 * kPi);
                    c = std::cos(a);
                    s = std::sin(a);
                }
                const uint32_t v = in[n];
                const double xr = static_cast<int16_t>(v & 0xFFFF), xi = static_cast<int16_t>(v >> 16);
                ar += xr * c - xi * s;
                ai += xr * s + xi * c;
                const double nc = c * tc - s * ts;
                s = c * ts + s * tc;
                c = nc;
            }
            z[size_t(k)] = std::complex<double>(ar, ai) / double(D);
        }
        subSpectrum(z.data(), spec[0]);
        subSpectrum(z.data() + CANOPY_BLOCKS * CANOPY_BINS, spec[1]);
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
        for (int h = 0; h < 2; h++)
            for (int k = 0; k < CANOPY_BINS; k++)
                rec[6 + h * CANOPY_BINS + k] =
                    static_cast<uint16_t>(std::min(std::lround(std::ldexp(spec[h][k] / kUnit, -shift)), 0xFFFEL));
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
