#pragma once
// The FSK receive and correlation programs as they were before their loops were reshaped, kept as
// the reference the present ones must match word for word (tests and benchmarks).

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/src/dspm/dspm_main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kfhReference {

constexpr double kPi = 3.14159265358979323846;

// The host's channel filter for a decimation: 8 x D taps (even), Hann-weighted sinc cut at 0.45
// of the decimated rate, unit gain at DC.
inline const std::vector<double>& channelFilter(uint32_t dec)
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

// The 16-bit samples of a host buffer handed over as words.
inline const int16_t* halves(const uint32_t* w) { return reinterpret_cast<const int16_t*>(w); }

inline int16_t clip16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// Work memory of the FSK receive program, kept across calls on the thread that runs them (the
// program table hands the routine no context).
struct FskRxWork {
    std::vector<double> x;       // the mixed samples, I and Q interleaved
    std::vector<double> yr, yi;  // the filtered, decimated samples
};

inline FskRxWork& fskRxWork()
{
    thread_local FskRxWork work;
    return work;
}

// The oscillator restarts from its exact phase every block; within a block each sample's
// phasor is the start's turned by a table of the block's steps, so no error builds up.
constexpr int32_t kMixBlock = 64;
static_assert(kMixBlock == 64, "the block table is eight by eight");

[[gnu::noinline]] inline void fskRx(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1)
{
    const kfhFskRxParams_t* p = kfhFskRxParams(call);
    if (!in || !out1 || !out2 || p->f <= 0)
        return;
    uint32_t taps = 0;
    kfhDecTable(p->dec, &taps);
    const int32_t D = static_cast<int32_t>(p->dec), f = p->f, nIn = std::max(call->slot[0].count, 0);
    // The engine's short table lets strong neighbours a few MHz off fold into the decimated
    // band; the host filters with a longer one centred where the table's centre lies, so the
    // outputs keep their times and counts.
    const std::vector<double>& h = channelFilter(p->dec);
    const int32_t L = static_cast<int32_t>(h.size());
    const int32_t lead = (L - static_cast<int32_t>(taps)) / 2;
    // Mix the pulse to zero, as far as the filter reads.
    const int32_t used = std::clamp(f * D - lead + L, 0, nIn);
    FskRxWork& w = fskRxWork();
    w.x.resize(2 * static_cast<size_t>(used));
    double* x = w.x.data();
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
    for (int32_t i0 = 0; i0 < used; i0 += kMixBlock) {
        const double c = std::cos(step * i0), s = std::sin(step * i0);
        const int32_t n = std::min(used - i0, kMixBlock);
        const uint32_t* v = in + i0;
        double* o = x + 2 * i0;
        for (int32_t j = 0; j < n; j++) {
            const double pr = c * tr[j] - s * ti[j], pi = c * ti[j] + s * tr[j];
            const double re = static_cast<int16_t>(v[j] & 0xFFFF), im = static_cast<int16_t>(v[j] >> 16);
            o[2 * j] = re * pr - im * pi;
            o[2 * j + 1] = re * pi + im * pr;
        }
    }
    // Filter and decimate. Each output sums its taps in order; four outputs at a time where
    // every tap lies inside the samples.
    w.yr.resize(static_cast<size_t>(f + 1));
    w.yi.resize(static_cast<size_t>(f + 1));
    double* yr = w.yr.data();
    double* yi = w.yi.data();
    const double* hk = h.data();
    auto one = [&](int32_t m) {
        double ar = 0, ai = 0;
        const int32_t first = m * D - lead;
        const int32_t k0 = std::max(0, -first), k1 = std::min(L, used - first);
        for (int32_t k = k0; k < k1; k++) {
            ar += x[2 * (first + k)] * hk[k];
            ai += x[2 * (first + k) + 1] * hk[k];
        }
        yr[m] = ar;
        yi[m] = ai;
    };
    int32_t m = 0;
    for (; m <= f && m * D - lead < 0; m++)
        one(m);
    for (; m + 3 <= f && (m + 3) * D - lead + L <= used; m += 4) {
        // I and Q side by side in one vector: per lane the same sums as one at a time.
        using v2 = double __attribute__((vector_size(16)));
        v2 a0 = {0, 0}, a1 = a0, a2 = a0, a3 = a0;
        const double* a = x + 2 * (m * D - lead);
        const int32_t d = 2 * D;
        for (int32_t k = 0; k < L; k++, a += 2) {
            const v2 c = {hk[k], hk[k]};
            v2 t0, t1, t2, t3;
            std::memcpy(&t0, a, sizeof t0);
            std::memcpy(&t1, a + d, sizeof t1);
            std::memcpy(&t2, a + 2 * d, sizeof t2);
            std::memcpy(&t3, a + 3 * d, sizeof t3);
            a0 += t0 * c;
            a1 += t1 * c;
            a2 += t2 * c;
            a3 += t3 * c;
        }
        yr[m] = a0[0], yi[m] = a0[1], yr[m + 1] = a1[0], yi[m + 1] = a1[1];
        yr[m + 2] = a2[0], yi[m + 2] = a2[1], yr[m + 3] = a3[0], yi[m + 3] = a3[1];
    }
    for (; m <= f; m++)
        one(m);
    for (m = 0; m <= f; m++)
        out2[m] = static_cast<uint16_t>(clip16(yr[m])) | uint32_t(static_cast<uint16_t>(clip16(yi[m]))) << 16;
    // FM discriminator: the phase step between decimated samples, pi as full scale.
    // The DC estimate weighs each sample by its power, so the noise around the packet hardly
    // counts.
    auto* o1 = reinterpret_cast<int16_t*>(out1);
    double sum = 0, weight = 0;
    for (m = 0; m < f; m++) {
        // y[m + 1] times the conjugate of y[m]
        const double zr = yr[m + 1] * yr[m] + yi[m + 1] * yi[m], zi = yi[m + 1] * yr[m] - yr[m + 1] * yi[m];
        o1[m] = clip16(std::atan2(zi, zr) / kPi * 32767);
        const double a = std::sqrt(zr * zr + zi * zi);
        sum += a * o1[m];
        weight += a;
    }
    o1[f] = 0;
    o1[f + 1] = clip16(weight > 0 ? sum / weight : 0);  // the DC estimate
}

[[gnu::noinline]] inline void corr(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const kfhCorrParams_t* p = kfhCorrParams(call);
    if (!in || !out2)
        return;
    const int16_t* x = halves(in);
    const int32_t N = 2 * call->slot[0].count;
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
    int best = -1;
    bool bestNeg = false;
    double bestAbs = 0;
    for (int32_t l = 0; l < S; l++) {
        const int32_t at = static_cast<int32_t>(p->searchStart) + l;
        // The span's own mean is taken out first: a carrier off the pulse's estimated centre
        // shifts the demodulated samples by a constant.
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
        if (std::abs(rho) > bestAbs) {
            bestAbs = std::abs(rho);
            best = l;
            bestNeg = rho < 0;
        }
    }
    o[2 * S] = best >= 0 ? 1 : 0;
    o[2 * S + 1] = static_cast<int16_t>(best < 0 ? 0 : best);
    o[2 * S + 2] = bestNeg ? -1 : 1;  // the sign word
    o[2 * S + 3] = 0;
}

}  // namespace kfhReference
