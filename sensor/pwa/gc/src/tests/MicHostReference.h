#pragma once
// Program 5 (the oven's frequency track) as it was before its loops were reshaped, kept as the
// reference the present one must match word for word (tests and benchmarks).

#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/src/dspm/dspm_main.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace micReference {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSmooth = 64;

inline int16_t clip16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
inline int64_t roundDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

[[gnu::noinline]] inline void track(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1)
{
    const gcMicParams_t* p = gcMicParams(call);
    if (!in || !out2 || !out1 || p->nSeg <= 0 || p->nSeg > GC_MIC_SEGS)
        return;
    const auto* seg = reinterpret_cast<const gcMicSeg_t*>(out1);
    const int32_t U = 40 / std::max<int>(p->dec, 1);
    const int32_t nIn = call->slot[0].count;
    const int32_t cap = 2 * call->slot[2].count;  // 16-bit values of the track
    auto* tr = reinterpret_cast<int16_t*>(out2);
    // The NCO word moves the chirp's 30 % point to zero; the frequencies come back relative to
    // the dwell's centre.
    const int32_t ncoWord = clip16(roundDiv(p->ncoOffset, p->dec == 1 ? 40000 : 20000));
    const double w0 = 2 * kPi * ncoWord / 32768.0;
    const std::complex<double> turnLag = std::polar(1.0, w0);
    // Per unit: its start sample, its lag-1 product sum and power.
    struct Unit {
        int32_t time;  // microseconds from the analysis start (end of the unit)
        int32_t start;
        std::complex<double> lag;
        int seg;
    };
    std::vector<Unit> us;
    int32_t pos = 0;
    for (int j = 0; j < p->nSeg; j++) {
        const int32_t len = seg[j].len + 1;
        for (int32_t k = 0; k < len; k++, pos += U) {
            if (pos + U > nIn)
                break;
            // Lag-1 products of the raw samples: mixing by the NCO only turns each product by
            // the NCO's step, which is applied to the sums (turnLag).
            double lr = 0, li = 0;
            const uint32_t* x = in + pos;
            double pr = static_cast<int16_t>(x[0] & 0xFFFF), pi = static_cast<int16_t>(x[0] >> 16);
            for (int32_t i = 1; i < U; i++) {
                const double vr = static_cast<int16_t>(x[i] & 0xFFFF), vi = static_cast<int16_t>(x[i] >> 16);
                lr += vr * pr + vi * pi;  // v times the conjugate of the previous sample
                li += vi * pr - vr * pi;
                pr = vr;
                pi = vi;
            }
            std::complex<double> lag(lr, li);
            lag *= turnLag;
            us.push_back({pos / U + 1, pos, lag, j});
        }
        if (j + 1 < p->nSeg)
            pos += (seg[j].gap + 1) * U;
    }
    // A unit carries a frequency when the carrier's power over the smoothing window reaches its
    // segment's threshold word: on every 8th unit (and a segment's first) the strongest of 1 us
    // filters (a unit's samples mixed down and summed) on a 0.5 MHz grid within +-4 MHz of the
    // smoothed lag's frequency and the two quarter-megahertz points beside it; the units up to
    // the next search take the filter at the point found. The track is the lag products
    // smoothed over +-kSmooth units of the same segment.
    // A segment's threshold word as a unit power (the mean I^2 + Q^2): the word compares twice
    // that power, shifted right by the segment's gain shift.
    auto wordLevel = [](const gcMicSeg_t& s) { return std::ldexp(double(s.thr), s.shift) / 2; };
    // Each unit's window of +-kSmooth units within its segment, for the two smoothing passes.
    std::vector<size_t> lo(us.size()), hi(us.size());
    for (size_t i = 0; i < us.size(); i++) {
        size_t a = i >= kSmooth ? i - kSmooth : 0, b = std::min(us.size(), i + kSmooth + 1);
        while (us[a].seg != us[i].seg)
            a++;
        while (us[b - 1].seg != us[i].seg)
            b--;
        lo[i] = a;
        hi[i] = b;
    }
    auto boxed = [&](const std::vector<std::complex<double>>& x) {
        std::vector<std::complex<double>> prefix(x.size() + 1), y(x.size());
        for (size_t i = 0; i < x.size(); i++)
            prefix[i + 1] = prefix[i] + x[i];
        for (size_t i = 0; i < x.size(); i++)
            y[i] = prefix[hi[i]] - prefix[lo[i]];
        return y;
    };
    // Two box passes: a triangular window, whose track is smooth to its second differences.
    std::vector<std::complex<double>> lags(us.size());
    for (size_t i = 0; i < us.size(); i++)
        lags[i] = us[i].lag;
    const std::vector<std::complex<double>> smoothLag = boxed(boxed(lags));
    // A filter: the unit's samples times e^(-2 pi i k m / M), in floats. The coarse filters
    // (M = 2U) sum in sample order; the fine ones (M = 4U) in four lanes, sample m in lane
    // m mod 4, the lanes added pairwise at the end.
    auto output = [&](const Unit& u, int64_t k, int32_t M) {
        float ar[4] = {}, ai[4] = {};
        for (int32_t m = 0; m < U; m++) {
            const uint32_t x = in[u.start + m];
            const float vr = static_cast<int16_t>(x & 0xFFFF), vi = static_cast<int16_t>(x >> 16);
            const int64_t km = ((k * m) % M + M) % M;
            const auto c = static_cast<float>(std::cos(2 * kPi * double(km) / double(M)));
            const auto sn = static_cast<float>(std::sin(2 * kPi * double(km) / double(M)));
            const int lane = M == 4 * U ? m % 4 : 0;
            ar[lane] += vr * c + vi * sn;
            ai[lane] += vi * c - vr * sn;
        }
        return std::complex<float>((ar[0] + ar[1]) + (ar[2] + ar[3]), (ai[0] + ai[1]) + (ai[2] + ai[3]));
    };
    auto filter = [&](const Unit& u, int64_t k, int32_t M) {
        const std::complex<float> y = output(u, k, M);
        return y.real() * y.real() + y.imag() * y.imag();
    };
    std::vector<std::complex<double>> powers(us.size()), carrier(us.size());
    std::vector<float> power(us.size()), beside(us.size());
    std::vector<int32_t> segOf(us.size());
    int64_t at = 0;  // the carrier's quarter-megahertz point
    int64_t alone = -1;  // the last point at which it stood over the filters 1 MHz either side
    double blockP = 0, blockB = 0;  // their powers since the last search
    int64_t once = -1;  // the point of the last search whose units stood clear
    for (size_t i = 0; i < us.size(); i++) {
        float best;
        if (i % 8 == 0 || us[i].seg != us[i - 1].seg) {
            if (blockP >= 16 * blockB && blockP > 0) {
                const int64_t now = ((at % (4 * U)) + 4 * U) % (4 * U), moved = std::abs(now - once);
                if (once >= 0 && std::min(moved, 4 * U - moved) <= 2)
                    alone = now;
                once = now;
            } else {
                once = -1;
            }
            blockP = blockB = 0;
            // The 0.5 MHz grid point nearest the smoothed lag's frequency, and 8 each side.
            const double v = (std::arg(smoothLag[i]) - w0) * (2 * U) / (2 * kPi);
            const int64_t k0 = static_cast<int64_t>(v) + (v - std::trunc(v) >= 0.5) - (v - std::trunc(v) <= -0.5);
            int64_t top = k0 - 8;
            best = filter(us[i], top, 2 * U);
            for (int64_t k = k0 - 7; k <= k0 + 8; k++) {
                const float p = filter(us[i], k, 2 * U);
                if (p > best) {
                    best = p;
                    top = k;
                }
            }
            // The quarter-megahertz points beside the strongest.
            at = 2 * top;
            for (int64_t f : {2 * top - 1, 2 * top + 1}) {
                const float p = filter(us[i], f, 4 * U);
                if (p > best) {
                    best = p;
                    at = f;
                }
            }
            // The same search around the carrier's last point, where that lies out of reach.
            const int64_t M = 2 * U, ka = alone / 2, apart = ((ka - k0) % M + M) % M;
            if (alone >= 0 && std::min(apart, M - apart) > 8) {
                int64_t top2 = ka - 8;
                float best2 = filter(us[i], top2, 2 * U);
                for (int64_t k = ka - 7; k <= ka + 8; k++) {
                    const float p = filter(us[i], k, 2 * U);
                    if (p > best2) {
                        best2 = p;
                        top2 = k;
                    }
                }
                int64_t at2 = 2 * top2;
                for (int64_t f : {2 * top2 - 1, 2 * top2 + 1}) {
                    const float p = filter(us[i], f, 4 * U);
                    if (p > best2) {
                        best2 = p;
                        at2 = f;
                    }
                }
                if (best2 > best) {
                    best = best2;
                    at = at2;
                }
            }
        } else {
            best = filter(us[i], at, 4 * U);  // up to the next search, at the carrier's last point
        }
        powers[i] = std::complex<double>(double(best) / (double(U) * U), 1.0);
        power[i] = best;
        beside[i] = std::max(filter(us[i], at + 4, 4 * U), filter(us[i], at - 4, 4 * U));
        segOf[i] = us[i].seg;
        blockP += power[i];
        blockB += beside[i];
        // The track's frequency: the carrier's filter output advancing from the unit before.
        if (i > 0 && us[i].seg == us[i - 1].seg)
            carrier[i] = gcMicCarrierLag(output(us[i], at, 4 * U), output(us[i - 1], at, 4 * U), int32_t(at), U, -ncoWord / 32768.0);
    }
    // The carrier's advance counts only where it stands alone in its filter.
    std::vector<uint8_t> seen(us.size());
    gcMicSeen(power.data(), beside.data(), segOf.data(), us.size(), seen.data());
    for (size_t i = 0; i < us.size(); i++)
        if (!seen[i])
            carrier[i] = 0;
    const std::vector<std::complex<double>> levels = boxed(boxed(powers));
    const std::vector<std::complex<double>> smoothCarrier = boxed(boxed(carrier));
    int32_t n = 0;
    std::vector<uint8_t> held;
    for (size_t i = 0; i < us.size() && 2 * n + 1 < cap - 6; i++) {
        const Unit& u = us[i];
        if (levels[i].real() < wordLevel(seg[u.seg]) * levels[i].imag())
            continue;
        // The carrier's weighted mean frequency, or without one the lags' (mixed by the NCO),
        // with the sign inverted: a positive value lies below the centre. Where the carrier was
        // covered over the whole window, none: held for the course across.
        const std::complex<double> c = smoothCarrier[i];
        const bool covered = c.imag() <= 0 && hi[i] - lo[i] > 1;
        held.push_back(covered ? 1 : 0);
        const int32_t rel = c.imag() > 0 ? clip16(std::lround(-c.real() / c.imag() * 32768.0))
                            : covered    ? 0
                                         : clip16(std::lround(-std::arg(smoothLag[i]) / (2 * kPi) * 32768.0) + ncoWord);
        tr[2 * n] = static_cast<int16_t>(std::min(u.time, 32767));
        tr[2 * n + 1] = static_cast<int16_t>(rel);
        n++;
    }
    n = gcMicHold(tr, held.data(), n, 1500, 32768 / U, 5 * 32.768 / U);
    // The main stretch and the runs that continue its course.
    int32_t bestB = 0, bestD = 0, lastT = 0;
    n = gcMicCourse(tr, n, kSmooth, 32768 / U, &bestB, &bestD, &lastT);
    if (2 * n + 4 >= cap) {
        n = 0;  // no room for the trailer: an empty track
        tr[0] = 0;
        return;
    }
    tr[2 * n] = 0;
    tr[2 * n + 1] = static_cast<int16_t>(std::min(bestB, 32767));
    tr[2 * n + 2] = static_cast<int16_t>(std::min(bestD, 32767));
    tr[2 * n + 3] = static_cast<int16_t>(std::min(lastT, 32767));
    if (2 * n + 4 < cap)
        tr[2 * n + 4] = 0;
}

}  // namespace micReference
