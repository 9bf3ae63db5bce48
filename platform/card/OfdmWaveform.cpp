#include "platform/card/OfdmWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStfEnd = 8e-6, kLtfEnd = 16e-6, kLtfWindow = 9.6e-6, kSymbol = 4e-6, kGuard = 0.8e-6;

uint64_t mix(uint64_t v) {
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

}  // namespace

const std::vector<std::complex<double>>& OfdmWaveform::shortTraining() {
    static const std::vector<std::complex<double>> v = [] {
        std::vector<std::complex<double>> s(53);
        const std::complex<double> p(1, 1), m(-1, -1);
        const int at[12] = {-24, -20, -16, -12, -8, -4, 4, 8, 12, 16, 20, 24};
        const bool plus[12] = {true, false, true, false, false, true, false, false, true, true, true, true};
        for (int i = 0; i < 12; ++i)
            s[at[i] + 26] = plus[i] ? p : m;
        return s;
    }();
    return v;
}

const std::vector<std::complex<double>>& OfdmWaveform::longTraining() {
    static const std::vector<std::complex<double>> v = [] {
        const int l[53] = {1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 0,
                           1, -1, -1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
        std::vector<std::complex<double>> s(53);
        for (int i = 0; i < 53; ++i)
            s[i] = l[i];
        return s;
    }();
    return v;
}

OfdmWaveform::OfdmWaveform(double sampleRateHz, double widthHz, uint64_t seed)
    : fs_(sampleRateHz), width_(widthHz >= 30e6 ? 40e6 : 20e6), seed_(seed) {
    stf_ = legacy(shortTraining(), 1.0);
    ltf_ = legacy(longTraining(), 1.0);
    const double n = 3.2e-6 * fs_;
    const int ni = int(std::lround(n));
    if (ni >= 8 && (ni & (ni - 1)) == 0 && std::abs(n - ni) < 1e-6) {
        n_ = ni;
        for (int t = 0; t < n_ / 2; ++t)
            twiddle_.push_back(std::polar(1.0, 2 * kPi * t / n_));
        for (uint32_t i = 0, j = 0; i < uint32_t(n_); ++i) {
            reversed_.push_back(j);
            uint32_t bit = uint32_t(n_) >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
        }
    }
}

void OfdmWaveform::table(const Field& f, int kLo, int kHi, std::vector<std::complex<double>>& a) const {
    // sum_k x_k e^{j 2 pi k m / N}: an inverse transform, decimated in time.
    const size_t N = size_t(n_);
    a.assign(N, 0.0);
    for (size_t i = 0; i < f.x.size(); ++i) {
        const int k = f.kMin + int(i);
        if (k < kLo || k > kHi || k < -n_ / 2 || k >= n_ / 2)
            continue;
        a[reversed_[size_t((k + n_) % n_)]] = f.x[i];  // straight to its bit-reversed place
    }
    // Butterflies on the interleaved parts (complex temporaries here stall on partial stores).
    double* const d = reinterpret_cast<double*>(a.data());
    const double* const tw = reinterpret_cast<const double*>(twiddle_.data());
    for (size_t len = 2, stride = N / 2; len <= N; len <<= 1, stride >>= 1) {
        const size_t h = len / 2;
        for (size_t i = 0; i < N; i += len) {
            for (size_t k = 0; k < h; ++k) {
                double* const x = d + 2 * (i + k);
                double* const y = x + 2 * h;
                const double wr = tw[2 * k * stride], wi = tw[2 * k * stride + 1];
                const double vr = y[0] * wr - y[1] * wi, vi = y[0] * wi + y[1] * wr;
                const double ur = x[0], ui = x[1];
                x[0] = ur + vr;
                x[1] = ui + vi;
                y[0] = ur - vr;
                y[1] = ui - vi;
            }
        }
    }
}

void OfdmWaveform::trainingTables(int kLo, int kHi) {
    if (kLo == tabLo_ && kHi == tabHi_)
        return;
    table(stf_, kLo, kHi, stfTab_);
    table(ltf_, kLo, kHi, ltfTab_);
    tabLo_ = kLo;
    tabHi_ = kHi;
    tabSymbol_ = UINT64_MAX;
}

const std::complex<double>* OfdmWaveform::symbolTable(uint64_t s, int kLo, int kHi) {
    if (s != tabSymbol_) {
        dataSymbol(s, symField_);
        table(symField_, kLo, kHi, symTab_);
        tabSymbol_ = s;
    }
    return symTab_.data();
}

OfdmWaveform::Field OfdmWaveform::legacy(const std::vector<std::complex<double>>& v, double scale) const {
    Field f;
    if (width_ < 30e6) {
        f.kMin = -26;
        f.x = v;
    } else {
        // The legacy field in both 20 MHz halves, the upper one turned by 90 degrees.
        f.kMin = -58;
        f.x.assign(117, 0.0);
        for (int k = -26; k <= 26; ++k) {
            f.x[k - 32 + 58] = v[k + 26];
            f.x[k + 32 + 58] = std::complex<double>(0, 1) * v[k + 26];
        }
    }
    double e = 0;
    for (const auto& x : f.x)
        e += std::norm(x);
    for (auto& x : f.x)
        x *= scale / std::sqrt(e);
    return f;
}

void OfdmWaveform::dataSymbol(uint64_t index, Field& f) const {
    if (index == 0) {
        // The signal symbol: BPSK on the legacy subcarriers.
        std::vector<std::complex<double>> v(53);
        const uint64_t r = mix(packetSeed_ ^ 0x5349474Eull);
        for (int k = -26; k <= 26; ++k)
            v[k + 26] = k == 0 ? 0.0 : (((r >> ((k + 26) % 64)) & 1) ? 1.0 : -1.0);
        f = legacy(v, 1.0);
        return;
    }
    const int half = width_ < 30e6 ? 26 : 58;
    const int hole = width_ < 30e6 ? 0 : 1;
    f.kMin = -half;
    f.x.assign(2 * half + 1, 0.0);
    const double a = std::sqrt(0.5);
    for (int k = -half; k <= half; ++k) {
        if (k >= -hole && k <= hole)
            continue;
        const uint64_t r = mix(packetSeed_ ^ (index * 0x9E3779B97F4A7C15ull) ^ uint64_t(k + 64));
        f.x[k + half] = {(r & 1) ? a : -a, (r & 2) ? a : -a};
    }
    double e = 0;
    for (const auto& x : f.x)
        e += std::norm(x);
    const double norm = std::sqrt(e);
    for (auto& x : f.x)
        x /= norm;
}

std::complex<double> OfdmWaveform::sum(const Field& f, double u, int kLo, int kHi) {
    const int from = std::max(kLo, f.kMin), to = std::min(kHi, f.kMin + int(f.x.size()) - 1);
    if (from > to)
        return 0;
    const double turn = 2 * kPi * kSpacingHz * u;
    const std::complex<double> w = std::polar(1.0, turn);
    std::complex<double> p = std::polar(1.0, turn * from), acc = 0;
    for (int k = from; k <= to; ++k) {
        acc += f.x[size_t(k - f.kMin)] * p;
        p *= w;
    }
    return acc;
}

std::complex<double> OfdmWaveform::baseband(double t, int kLo, int kHi) const {
    if (t < 0)
        return 0;
    if (t < kStfEnd)
        return sum(stf_, t, kLo, kHi);
    if (t < kLtfEnd)
        return sum(ltf_, t - kLtfWindow, kLo, kHi);
    const double into = t - kLtfEnd;
    const uint64_t s = static_cast<uint64_t>(into / kSymbol);
    if (s != cachedSymbol_) {
        dataSymbol(s, cached_);
        cachedSymbol_ = s;
    }
    return sum(cached_, into - double(s) * kSymbol - kGuard, kLo, kHi);
}

void OfdmWaveform::startRun(int64_t firstSample) {
    if (firstSample == runStart_ && packetSeed_)
        return;
    runStart_ = firstSample;
    packetSeed_ = mix(seed_ ^ (static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull)) | 1;
    cachedSymbol_ = UINT64_MAX;
    tabSymbol_ = UINT64_MAX;
}

void OfdmWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    // A transmitter's carrier sits a little off its channel (within 20 ppm at 2.4 GHz).
    const double cfo = double(int64_t(mix(seed_) % 41) - 20) * 1e3;
    const double cycles = (offsetHz + cfo) / fs_;
    // The receiver passes 90 % of its sample rate: subcarriers beyond are not rendered (nor alias).
    const double edge = 0.45 * fs_;
    const int kLo = int(std::ceil((-edge - offsetHz - cfo) / kSpacingHz));
    const int kHi = int(std::floor((edge - offsetHz - cfo) / kSpacingHz));
    const std::complex<double> step = std::polar(1.0, 2 * kPi * cycles);
    const std::complex<double> carrier = std::polar(amplitude, 2 * kPi * std::fmod(cycles * double(index0 + first), 1.0));
    if (!n_) {
        addSummed(i, q, first, end, index0, carrier, step, amplitude, kLo, kHi);
        return;
    }
    trainingTables(kLo, kHi);
    // Field by field (and symbol by symbol): the table entries in order, wrapping at a symbol.
    const int64_t N = n_, quarter = N / 4;  // 0.8 us
    const int64_t stfEnd = 10 * quarter, ltfEnd = 20 * quarter, sym = 5 * quarter;
    const double sr = step.real(), si = step.imag();
    double cr = carrier.real(), ci = carrier.imag();
    uint32_t nextNorm = first + 1024;  // the carrier goes back to its amplitude after every 1024 samples
    for (uint32_t k = first; k < end;) {
        const int64_t n = static_cast<int64_t>(index0 + k) - runStart_;
        const std::complex<double>* tab = nullptr;
        int64_t at = 0, left;
        if (n < 0) {
            left = -n;
        } else if (n < stfEnd) {
            tab = stfTab_.data();
            at = n % N;
            left = stfEnd - n;
        } else if (n < ltfEnd) {
            tab = ltfTab_.data();
            at = ((n - stfEnd - 2 * quarter) % N + N) % N;
            left = ltfEnd - n;
        } else {
            const int64_t into = (n - ltfEnd) % sym;
            tab = symbolTable(uint64_t((n - ltfEnd) / sym), kLo, kHi);
            at = ((into - quarter) % N + N) % N;
            left = sym - into;
        }
        const uint32_t stop = static_cast<uint32_t>(std::min<int64_t>(end, int64_t(k) + left));
        while (k < stop) {
            const uint32_t run = std::min(stop, nextNorm);
            if (tab) {
                for (; k < run; ++k) {
                    const double tr = tab[at].real(), ti = tab[at].imag();
                    i[k] += tr * cr - ti * ci;
                    q[k] += tr * ci + ti * cr;
                    at = (at + 1) & (N - 1);
                    const double r = cr * sr - ci * si;
                    ci = cr * si + ci * sr;
                    cr = r;
                }
            } else {
                for (; k < run; ++k) {
                    const double r = cr * sr - ci * si;
                    ci = cr * si + ci * sr;
                    cr = r;
                }
            }
            if (k == nextNorm) {
                if (amplitude > 0) {
                    const double g = amplitude / std::abs(std::complex<double>(cr, ci));
                    cr *= g;
                    ci *= g;
                }
                nextNorm += 1024;
            }
        }
    }
}

void OfdmWaveform::addSummed(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, std::complex<double> carrier,
                             std::complex<double> step, double amplitude, int kLo, int kHi) const {
    for (uint32_t k = first; k < end; ++k) {
        const int64_t n = static_cast<int64_t>(index0 + k) - runStart_;
        if (n >= 0) {
            const std::complex<double> v = baseband(double(n) / fs_, kLo, kHi) * carrier;
            i[k] += v.real();
            q[k] += v.imag();
        }
        carrier *= step;
        if (((k - first) & 1023) == 1023 && amplitude > 0)
            carrier *= amplitude / std::abs(carrier);
    }
}

}  // namespace platform
