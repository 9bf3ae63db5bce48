#pragma once
// The short spectra as they were before their loops were reshaped, kept as the reference the
// present program must match word for word (tests and benchmarks).

#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/src/dspm/dspm_main.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace canopyReference {

constexpr double kPi = 3.14159265358979323846;
static_assert((CANOPY_BINS & (CANOPY_BINS - 1)) == 0, "bins index by mask");

// One sub-spectrum: 32-bin power spectra (Hann window, bins from -rate/2 up) of four blocks of
// the reduced stream, averaged.
inline void subSpectrum(const std::complex<double>* z, double* out)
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


[[gnu::noinline]] inline void spectra(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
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
        constexpr int kTaps = 8;
        constexpr double kHalfRate[kTaps] = {-169, -750, 3170, 14133, 14133, 3170, -750, -169};
        const int64_t mixed = D == 1 ? int64_t(perRecord) : int64_t(perRecord) * D + kTaps - D;
        if (at + mixed > count)
            break;
        // The oscillator by a complex recurrence, restarted from the exact phase every block.
        constexpr int kMixBlock = 64;
        const double tc = std::cos(step), ts = std::sin(step);
        double c = 0, s = 0;
        std::vector<std::complex<double>> m(static_cast<size_t>(mixed));
        for (int64_t i = 0; i < mixed; i++) {
            const int64_t n = at + i;
            if (i % kMixBlock == 0) {
                const double a = std::fmod(step * double(n), 2 * kPi);
                c = std::cos(a);
                s = std::sin(a);
            }
            const uint32_t v = in[n];
            const double xr = static_cast<int16_t>(v & 0xFFFF), xi = static_cast<int16_t>(v >> 16);
            m[size_t(i)] = {xr * c - xi * s, xr * s + xi * c};
            const double nc = c * tc - s * ts;
            s = c * ts + s * tc;
            c = nc;
        }
        for (int k = 0; k < perRecord; k++) {
            if (D == 1) {
                z[size_t(k)] = m[size_t(k)];
                continue;
            }
            double ar = 0, ai = 0;
            for (int t = 0; t < kTaps; t++) {
                ar += kHalfRate[t] * m[size_t(2 * k + t)].real();
                ai += kHalfRate[t] * m[size_t(2 * k + t)].imag();
            }
            z[size_t(k)] = std::complex<double>(ar / 32768.0, ai / 32768.0);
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


}  // namespace canopyReference
