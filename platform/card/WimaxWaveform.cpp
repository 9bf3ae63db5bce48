/*
 * Synthesises an OFDM signal from one oversampled period of the current symbol, read out at the
 * output rate by interpolation. startRun sets the sample from which symbols are counted; add turns
 * each sample index into a symbol number and a place within it, has build replace the table when
 * the symbol changes, shifts the value to the wanted offset and adds it to the output. The table
 * depends on both run start and symbol number, so a change of either must discard it.
 */
#include "platform/card/WimaxWaveform.h"

#include <algorithm>
#include <cmath>

#include "platform/card/SceneRandom.h"

namespace platform {

namespace {

// A hash of a value: one splitmix64 step.
uint64_t mix(uint64_t v) { return SceneRandom(v).next(); }

// x * y for finite values, without the library's checks for infinities and NaNs.
std::complex<double> times(std::complex<double> x, std::complex<double> y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// In place: a[n] = sum_k a[k] e^{+j 2 pi k n / N} (N a power of two).
void inverseTransform(std::vector<std::complex<double>>& a) {
    const size_t N = a.size();
    // Bit-reversal reordering, which the in-place stages below need: with N = 8, entry 1 swaps
    // with 4 and 3 with 6. The test i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < N; ++i) {
        size_t bit = N >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each stage's twiddles once, by the same running product for every block.
    thread_local std::vector<std::complex<double>> twiddle;
    for (size_t len = 2; len <= N; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, 2 * M_PI / double(len));
        twiddle.resize(len / 2);
        std::complex<double> p = 1;
        for (size_t k = 0; k < len / 2; ++k) {
            twiddle[k] = p;
            p = times(p, w);
        }
        for (size_t i = 0; i < N; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = times(a[i + k + len / 2], twiddle[k]);
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

bool near(double a, double b) { return std::abs(a - b) < 0.1 * b; }

}  // namespace

WimaxWaveform::WimaxWaveform(double sampleRateHz, double widthHz, uint64_t seed) : fs_(sampleRateHz), seed_(seed) {
    const double w = std::max(widthHz, 1e6);
    fixed_ = near(w, 1.75e6) || near(w, 3.5e6) || near(w, 7e6);
    if (fixed_) {
        // At 3.5 MHz the spacing is 15625 Hz, so the useful symbol lasts 64 us and its prefix 16
        // us.
        const double spacing = w * 8 / 7 / 256;
        tu_ = 1 / spacing;
        tg_ = tu_ / 4;
        half_ = 100;
    } else {
        const double spacing = 10.9375e3;
        tu_ = 1 / spacing;
        tg_ = tu_ / 8;
        // At 10 MHz this gives 457 subcarriers on each side of the centre.
        half_ = std::max(8, int(w / spacing / 2));
    }
    m_ = 64;
    // At least 2.5 table points per subcarrier keep the cubic interpolation accurate: 100 a side
    // takes 512 points, 457 takes 4096.
    while (m_ < 5 * half_)
        m_ <<= 1;
}

std::complex<double> WimaxWaveform::firstSymbol(int k, uint64_t r) const {
    if ((k + half_) % 3 != 0)
        return 0.0;
    return (r & 1) ? 1.0 : -1.0;
}

void WimaxWaveform::startRun(int64_t firstSample) {
    // The same run again (the next block of samples): its symbol's table still holds.
    if (firstSample == runStart_)
        return;
    runStart_ = firstSample;
    tabSymbol_ = UINT64_MAX;
}

void WimaxWaveform::build(uint64_t symbol) const {
    tab_.assign(size_t(m_), 0.0);
    // Values depend only on seed, run start and symbol number, so a rebuilt symbol comes out
    // identical.
    const uint64_t base = mix(seed_ ^ mix(uint64_t(runStart_)) ^ (symbol * 0x9E3779B97F4A7C15ull));
    double energy = 0;
    for (int k = -half_; k <= half_; ++k) {
        if (k == 0)
            continue;
        const uint64_t r = mix(base + uint64_t(k + half_));
        std::complex<double> x;
        if (symbol == 0) {
            x = firstSymbol(k, r);
            if (x == 0.0)
                continue;
        } else {
            x = std::complex<double>((r & 1) ? 1.0 : -1.0, (r & 2) ? 1.0 : -1.0);
        }
        // Negative subcarriers wrap to the table's end: with 512 points, k = -100 goes to 412.
        tab_[size_t((k + m_) % m_)] = x;
        energy += std::norm(x);
    }
    inverseTransform(tab_);
    // Sets mean power to 1 whatever the number of subcarriers lit, so a sparse first symbol is as
    // strong as data; 200 four-point values sum to 400, giving a scale of 0.05.
    const double scale = 1 / std::sqrt(std::max(energy, 1.0));
    for (auto& v : tab_)
        v *= scale;
    tabSymbol_ = symbol;
}

void WimaxWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const double ts = tu_ + tg_;
    for (uint32_t k = first; k < end; ++k) {
        const int64_t n = int64_t(index0 + k);
        // Samples before the run's start are held at its first instant.
        const double t = std::max(double(n - runStart_) / fs_, 0.0);
        const uint64_t s = uint64_t(t / ts);
        if (s != tabSymbol_)
            build(s);
        // Time within the useful symbol; the prefix repeats its end.
        double tau = t - double(s) * ts - tg_;
        // With a 16 us prefix, 10 us into the symbol gives -6 us, which reads the useful part at
        // 58 us.
        if (tau < 0)
            tau += tu_;
        const double u = tau / tu_ * m_;
        const int64_t u0 = int64_t(std::floor(u));
        const double f = u - double(u0);
        const size_t mask = size_t(m_) - 1;  // m_ is a power of two
        // Wrapping the index is right at the edges because the useful symbol is periodic in the
        // table's length.
        auto at = [&](int64_t j) { return tab_[size_t(j) & mask]; };
        // Cubic (Catmull-Rom) interpolation between table samples.
        const std::complex<double> p0 = at(u0 - 1), p1 = at(u0), p2 = at(u0 + 1), p3 = at(u0 + 2);
        const std::complex<double> v =
            p1 + 0.5 * f * (p2 - p0 + f * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + f * (3.0 * (p1 - p2) + p3 - p0)));
        // Counted from the absolute sample index, so the carrier's phase carries on across blocks;
        // whole cycles are dropped before taking the sine.
        const double off = offsetHz / fs_ * double(n);
        const double w = 2 * M_PI * (off - std::floor(off));
        double sinW, cosW;
        ::sincos(w, &sinW, &cosW);
        const std::complex<double> y = times(amplitude * v, {cosW, sinW});
        i[k] += y.real();
        q[k] += y.imag();
    }
}

}  // namespace platform
