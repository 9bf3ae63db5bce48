#include "sensor/pwa/wifi/src/wifi_dsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// The legacy long training values on subcarriers -26..26.
constexpr int8_t kLtf[53] = {1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 0,
                             1, -1, -1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1};

// Training-tone offsets (in 1.25 MHz steps) of the short field: 20 MHz and the 40 MHz copy pair.
constexpr int kTones20[12] = {-6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6};
constexpr int kTones40[24] = {-14, -13, -12, -11, -10, -9, -7, -6, -5, -4, -3, -2, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};

// The receiver's decimation filter passes 90 % of the sample rate.
bool passes(double hz, double fs) { return hz >= -0.45 * fs && hz <= 0.45 * fs; }

int16_t clip16(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768L, 32767L)); }

// The samples moved so that `mixHz` sits at zero.
std::vector<cplx> mixed(const uint32_t* iq, int32_t n, double mixHz, double fs)
{
    std::vector<cplx> x(static_cast<size_t>(std::max(n, 0)));
    const cplx w = std::polar(1.0, -2 * kPi * mixHz / fs);
    cplx p = 1;
    for (int32_t k = 0; k < n; k++) {
        const double re = static_cast<int16_t>(iq[k] & 0xFFFF), im = static_cast<int16_t>(iq[k] >> 16);
        x[static_cast<size_t>(k)] = cplx(re, im) * p;
        p *= w;
        if ((k & 255) == 255)
            p /= std::abs(p);
    }
    return x;
}

// In-place radix-2 transform (n a power of two).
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
    for (size_t len = 2; len <= n; len <<= 1) {
        const cplx w = std::polar(1.0, -2 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            cplx p = 1;
            for (size_t k = 0; k < len / 2; k++) {
                const cplx u = a[i + k], v = a[i + k + len / 2] * p;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                p *= w;
            }
        }
    }
}

// The spectrum of n samples from `at`, their carrier turned back by `hz`.
std::vector<cplx> spectrum(const std::vector<cplx>& x, int32_t at, int32_t n, double hz, double fs)
{
    std::vector<cplx> a(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++)
        a[static_cast<size_t>(k)] = x[static_cast<size_t>(at + k)] * std::polar(1.0, -2 * kPi * hz * k / fs);
    fft(a);
    return a;
}

}  // namespace

void wifiDetect(const uint32_t* iq, int32_t n, const wifiDetectIn_t& in, wifiDetectOut_t* out)
{
    *out = wifiDetectOut_t{};
    const double fs = in.fsHz;
    const int32_t L = static_cast<int32_t>(std::lround(0.8e-6 * fs));  // short-field period
    if ((L != 16 && L != 32) || !iq)
        return;
    const int32_t W = 4 * L;
    const int32_t last = std::min(in.search, n - W - L);  // last position searched
    if (last <= 0)
        return;
    const std::vector<cplx> x = mixed(iq, n, in.mixHz, fs);

    // 1. Lag-L autocorrelation over W samples, running; the first position within 90 % of the
    // best holds the short field.
    std::vector<double> rho(static_cast<size_t>(last) + 1);
    std::vector<cplx> acc(static_cast<size_t>(last) + 1);
    std::vector<double> pow(static_cast<size_t>(last) + 1);
    cplx P = 0;
    double E1 = 0, E2 = 0;
    for (int32_t i = 0; i < W; i++) {
        P += x[i + L] * std::conj(x[i]);
        E1 += std::norm(x[i]);
        E2 += std::norm(x[i + L]);
    }
    double best = 0;
    for (int32_t m = 0;; m++) {
        const double den = std::sqrt(E1 * E2);
        rho[m] = den > 0 ? std::abs(P) / den : 0;
        acc[m] = P;
        pow[m] = E1 / W;
        best = std::max(best, rho[m]);
        if (m == last)
            break;
        P += x[m + W + L] * std::conj(x[m + W]) - x[m + L] * std::conj(x[m]);
        E1 += std::norm(x[m + W]) - std::norm(x[m]);
        E2 += std::norm(x[m + W + L]) - std::norm(x[m + L]);
        E1 = std::max(E1, 0.0);
        E2 = std::max(E2, 0.0);
    }
    int32_t at = 0;
    while (rho[at] < 0.9 * best)
        at++;
    out->quality = std::min(255, static_cast<int>(best * 256));
    if (best < 0.5)
        return;

    // 2. Where the field begins: back from there while the power stays up.
    const double plateau = pow[at];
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
    out->stfAt = start;
    out->level = clip16(std::sqrt(plateau));

    // 3. Carrier offset from the short field (within +-1/(2 x 0.8 us)), refined on the long field.
    const double coarseHz = std::arg(acc[at]) / (2 * kPi * L / fs);
    const int16_t e1 = clip16(coarseHz / 625e3 * 32768);
    int16_t ref = static_cast<int16_t>(4 * e1);
    const int32_t lag2 = 4 * L, ltfFrom = start + static_cast<int32_t>(std::lround(8.4e-6 * fs));
    const int32_t ltfLen = static_cast<int32_t>(std::lround(4.0e-6 * fs));
    if (ltfFrom + ltfLen + lag2 <= n) {
        cplx P2 = 0;
        for (int32_t i = ltfFrom; i < ltfFrom + ltfLen; i++)
            P2 += x[i + lag2] * std::conj(x[i]);
        if (std::abs(P2) > 0)
            ref = static_cast<int16_t>(static_cast<int32_t>(std::lround(std::arg(P2) / kPi * 32768)));
        out->ltfAt = start + static_cast<int32_t>(std::lround(8e-6 * fs));
    }
    const int32_t fine = e1 + (static_cast<int16_t>(ref - 4 * e1) >> 2);
    const double fineHz = fine * 625e3 / 32768;

    // 4. Width and whole-step offset from the training tones: the short field's spectrum over
    // four periods, its carrier corrected, has its tones on every fourth bin.
    const int32_t from = start + L;
    if (from + W > n)
        return;
    const std::vector<cplx> Y = spectrum(x, from, W, fineHz, fs);
    std::vector<double> G(static_cast<size_t>(L));
    double total = 0;
    for (int32_t j = 0; j < L; j++) {
        G[j] = std::norm(Y[static_cast<size_t>(4 * j)]);
        total += G[j];
    }
    if (total <= 0)
        return;
    // Grid point j lies at mixHz + j x 1.25 MHz; a channel centred at grid point c (taken where
    // its centre lies inside the band) has its tones at c + d, and only those the receiver's
    // filter passes count.
    const double grid = fs / L;
    auto lit = [&](const int* tones, int nt, int32_t c, double* lo, double* hi) {
        int32_t cs = c;
        while (in.mixHz + cs * grid >= fs / 2)
            cs -= L;
        while (in.mixHz + cs * grid < -fs / 2)
            cs += L;
        double sum = 0, sLo = 0, sHi = 0, mean = 0;
        int inBand = 0;
        for (int t = 0; t < nt; t++)
            if (passes(in.mixHz + (cs + tones[t]) * grid, fs)) {
                mean += G[((c + tones[t]) % L + L) % L];
                inBand++;
            }
        *lo = *hi = 0;
        // Two thirds of the channel's tones at least must lie in the band.
        if (inBand * 3 < nt * 2)
            return 0.0;
        mean /= inBand;
        int on = 0;
        for (int t = 0; t < nt; t++) {
            if (!passes(in.mixHz + (cs + tones[t]) * grid, fs))
                continue;
            const double g = G[((c + tones[t]) % L + L) % L];
            sum += g;
            (tones[t] < 0 ? sLo : sHi) += g;
            on += g >= 0.1 * mean;
        }
        *lo = sLo;
        *hi = sHi;
        // Most tones must carry power: a carrier or a narrow signal fills one or two.
        return on * 4 >= inBand * 3 ? sum / total : 0.0;
    };
    double f20 = 0, f40 = 0;
    int32_t c20 = 0, c40 = 0;
    for (int32_t c = 0; c < L; c++) {
        double lo, hi;
        const double f = lit(kTones20, 12, c, &lo, &hi);
        if (f > f20) {
            f20 = f;
            c20 = c;
        }
        if (L == 32) {
            const double g = lit(kTones40, 24, c, &lo, &hi);
            if (std::min(lo, hi) >= 0.25 * (lo + hi) && g > f40) {
                f40 = g;
                c40 = c;
            }
        }
    }
    if (f40 >= 0.6 && f40 >= f20 + 0.15) {
        // 40 MHz: the estimator steps by 2.5 MHz, so e holds the offset modulo that.
        const int32_t c = c40 >= L / 2 ? c40 - L : c40;
        double off = c * 1.25e6 + fineHz;
        off -= 2.5e6 * std::floor((off + 1.25e6) / 2.5e6);
        out->type = 1;
        out->e = clip16(off / 1.25e6 * 32768);
        out->refine = static_cast<int16_t>(4 * out->e);
    } else if (f20 >= 0.6) {
        (void)c20;
        out->type = 2;
        out->e = e1;
        out->refine = ref;
    } else {
        out->quality = std::min(out->quality, 127);
    }
}

void wifiOffset(const uint32_t* iq, int32_t n, const wifiOffsetIn_t& in, int16_t* out)
{
    const int32_t entries = 2 * std::max(in.perHalf, 0);
    std::fill(out, out + 4 * entries, int16_t(0));
    const double fs = in.fsHz;
    const int32_t N = static_cast<int32_t>(std::lround(3.2e-6 * fs));  // one long symbol
    const int32_t at = in.ltfAt + static_cast<int32_t>(std::lround(2.4e-6 * fs));
    if ((in.type != 1 && in.type != 2) || (N != 64 && N != 128) || !iq || in.ltfAt < 0 || at + N > n)
        return;
    // The reference tones over -N/2..N/2-1 (312.5 kHz apart): 20 MHz, or the 40 MHz copy pair
    // with its upper half turned by 90 degrees.
    std::vector<cplx> ref(static_cast<size_t>(N));
    auto put = [&](int k, cplx v) {
        if (k >= -N / 2 && k < N / 2)
            ref[static_cast<size_t>(k + N / 2)] = v;
    };
    for (int k = -26; k <= 26; k++) {
        if (in.type == 2) {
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
        return in.type == 1 || passes(mixTotal + (inverted ? shift - a : shift + a) * 312.5e3, fs);
    };
    double refAll = 0;
    for (const cplx& r : ref)
        refAll += std::norm(r);
    const double stepBins = in.step * unitHz / 312.5e3;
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
            // A hypothesis with most of its channel outside the band is not judged.
            const double norm = 2 * er >= refAll ? std::sqrt(ey * er) : 0;
            int16_t* e = out + 4 * (h * in.perHalf + k);
            e[0] = norm > 0 ? clip16(std::abs(C) / norm * 16384) : 0;
            e[1] = 0;
            e[2] = position;
            e[3] = norm > 0 ? 16384 : 0;
        }
    }
}
