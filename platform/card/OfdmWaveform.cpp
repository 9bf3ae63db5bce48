#include "platform/card/OfdmWaveform.h"

#include "platform/card/SharedTable.h"
#include "platform/card/VectorClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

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

// One stage of butterflies with their twiddles in order (separate pointers so the loop vectorises;
// four lanes where the processor has them).
CARD_VECTOR_CLONES void butterflies(double* __restrict xr, double* __restrict xi, double* __restrict yr, double* __restrict yi,
                 const double* __restrict wr, const double* __restrict wi, size_t h) {
    for (size_t k = 0; k < h; ++k) {
        const double vr = yr[k] * wr[k] - yi[k] * wi[k], vi = yr[k] * wi[k] + yi[k] * wr[k];
        const double ur = xr[k], ui = xi[k];
        xr[k] = ur + vr;
        xi[k] = ui + vi;
        yr[k] = ur - vr;
        yi[k] = ui - vi;
    }
}

// Adds tr/ti[0..n) times the carrier c s^m (m the sample) to i and q, and leaves c at c s^n: four
// carriers a step of s^4 apart, so the products do not wait on one another.
CARD_VECTOR_CLONES void addOnCarrier(double* __restrict i, double* __restrict q, const double* __restrict tr, const double* __restrict ti, uint32_t n,
                  double& cr, double& ci, double sr, double si) {
    using v4 = double __attribute__((vector_size(32)));
    // Vectors stay inside this function: passing one to a helper changes the call's ABI under the default clone.
    v4 a, b, x;
    uint32_t k = 0;
    if (n >= 8) {
        const double s2r = sr * sr - si * si, s2i = 2 * sr * si;
        const double s4r = s2r * s2r - s2i * s2i, s4i = 2 * s2r * s2i;
        const double c1r = cr * sr - ci * si, c1i = cr * si + ci * sr;
        const double c2r = cr * s2r - ci * s2i, c2i = cr * s2i + ci * s2r;
        const double c3r = c1r * s2r - c1i * s2i, c3i = c1r * s2i + c1i * s2r;
        v4 lr = {cr, c1r, c2r, c3r}, li = {ci, c1i, c2i, c3i};
        for (; k + 4 <= n; k += 4) {
            std::memcpy(&a, tr + k, sizeof a);
            std::memcpy(&b, ti + k, sizeof b);
            std::memcpy(&x, i + k, sizeof x);
            x += a * lr - b * li;
            std::memcpy(i + k, &x, sizeof x);
            std::memcpy(&x, q + k, sizeof x);
            x += a * li + b * lr;
            std::memcpy(q + k, &x, sizeof x);
            const v4 t = lr * s4r - li * s4i;
            li = lr * s4i + li * s4r;
            lr = t;
        }
        cr = lr[0];
        ci = li[0];
    }
    for (; k < n; ++k) {
        i[k] += tr[k] * cr - ti[k] * ci;
        q[k] += tr[k] * ci + ti[k] * cr;
        const double r = cr * sr - ci * si;
        ci = cr * si + ci * sr;
        cr = r;
    }
}

}  // namespace

struct OfdmWaveform::Plan {
    std::vector<uint32_t> reversed;  // i with its bits reversed (log2 n bits)
    std::vector<double> wr, wi;      // the stages from 8 points on, in turn: e^{j 2 pi k / len}, k < len / 2
};

struct OfdmWaveform::Training {
    std::vector<double> stf, ltf;
};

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
    // 10 and 5 MHz channels: the 20 MHz packet on a half or quarter clock.
    if (widthHz > 0 && widthHz < 15e6)
        slow_ = widthHz >= 7.5e6 ? 2 : 4;
    const auto fields = sharedTable<bool, std::pair<Field, Field>>(width_ >= 30e6, [this] {
        return std::pair{legacy(shortTraining(), 1.0), legacy(longTraining(), 1.0)};
    });
    stf_ = fields->first;
    ltf_ = fields->second;
    const double n = 3.2e-6 * slow_ * fs_;
    const int ni = int(std::lround(n));
    if (ni >= 8 && (ni & (ni - 1)) == 0 && std::abs(n - ni) < 1e-6) {
        n_ = ni;
        plan_ = sharedTable<int, Plan>(n_, [N = uint32_t(n_)] {
            Plan p;
            for (uint32_t i = 0, j = 0; i < N; ++i) {
                p.reversed.push_back(j);
                uint32_t bit = N >> 1;
                for (; j & bit; bit >>= 1)
                    j ^= bit;
                j ^= bit;
            }
            for (uint32_t len = 8; len <= N; len <<= 1)
                for (uint32_t k = 0; k < len / 2; ++k) {
                    p.wr.push_back(std::cos(2 * kPi * k / len));
                    p.wi.push_back(std::sin(2 * kPi * k / len));
                }
            return p;
        });
    }
}

void OfdmWaveform::table(const Field& f, int kLo, int kHi, double* a) const {
    const size_t N = size_t(n_);
    double* const re = a;
    double* const im = a + N;
    std::fill(a, a + 2 * N, 0.0);
    for (size_t i = 0; i < f.x.size(); ++i) {
        const int k = f.kMin + int(i);
        if (k < kLo || k > kHi)
            continue;
        // Subcarriers beyond +-n_/2 (a 40 MHz channel off the centre of a 20 Msample/s dwell) take
        // the place of their alias: the same samples, and the passed ones (under n_) never share one.
        const uint32_t at = plan_->reversed[unsigned(k) & unsigned(n_ - 1)];  // straight to its bit-reversed place
        re[at] = f.x[i].real();
        im[at] = f.x[i].imag();
    }
    transform(a);
}

void OfdmWaveform::transform(double* a) const {
    // sum_k x_k e^{j 2 pi k m / N}: an inverse transform, decimated in time, of values already in
    // their bit-reversed places.
    const size_t N = size_t(n_);
    double* const re = a;
    double* const im = a + N;
    // Two points, then four (twiddles 1 and j): no products.
    for (size_t j = 0; j < N; j += 2) {
        const double r = re[j + 1], m = im[j + 1];
        re[j + 1] = re[j] - r;
        im[j + 1] = im[j] - m;
        re[j] += r;
        im[j] += m;
    }
    for (size_t j = 0; j < N; j += 4) {
        const double r2 = re[j + 2], m2 = im[j + 2];
        re[j + 2] = re[j] - r2;
        im[j + 2] = im[j] - m2;
        re[j] += r2;
        im[j] += m2;
        const double r3 = -im[j + 3], m3 = re[j + 3];  // times j
        re[j + 3] = re[j + 1] - r3;
        im[j + 3] = im[j + 1] - m3;
        re[j + 1] += r3;
        im[j + 1] += m3;
    }
    const double* wr = plan_->wr.data();
    const double* wi = plan_->wi.data();
    for (size_t len = 8; len <= N; len <<= 1) {
        const size_t h = len / 2;
        for (size_t i = 0; i < N; i += len)
            butterflies(re + i, im + i, re + i + h, im + i + h, wr, wi, h);
        wr += h;
        wi += h;
    }
}

void OfdmWaveform::trainingTables(int kLo, int kHi) {
    if (kLo == tabLo_ && kHi == tabHi_)
        return;
    // Subcarriers beyond the fields' make no difference: such bounds share a table.
    const int top = width_ < 30e6 ? 26 : 58, bottom = -top;
    const int lo = std::clamp(kLo, bottom, top + 1), hi = std::clamp(kHi, bottom - 1, top);
    training_ = sharedTable<std::tuple<int, bool, int, int>, Training>(std::make_tuple(n_, width_ >= 30e6, lo, hi), [&] {
        Training t;
        t.stf.resize(2 * size_t(n_));
        t.ltf.resize(2 * size_t(n_));
        table(stf_, lo, hi, t.stf.data());
        table(ltf_, lo, hi, t.ltf.data());
        return t;
    });
    tabLo_ = kLo;
    tabHi_ = kHi;
    tabSymbol_ = UINT64_MAX;
}

const double* OfdmWaveform::symbolTable(uint64_t s, int kLo, int kHi) {
    if (s != tabSymbol_) {
        symTab_.resize(2 * size_t(n_));
        if (s == 0) {
            dataSymbol(s, symField_);
            table(symField_, kLo, kHi, symTab_.data());
        } else {
            // A data symbol's values straight to their places: those dataSymbol() gives.
            const size_t N = size_t(n_);
            double* const re = symTab_.data();
            double* const im = re + N;
            std::fill(re, re + 2 * N, 0.0);
            const int half = width_ < 30e6 ? 26 : 58;
            const int hole = width_ < 30e6 ? 0 : 1;
            // +v or -v by the subcarrier's bits, set as the sign bit: the bits are random, so a
            // branch on each would be mispredicted half the time.
            const uint64_t v = std::bit_cast<uint64_t>(dataLevel());
            uint64_t words[4];
            for (int w = 0; w <= 2 * half / 32; ++w)
                words[w] = dataWord(s, w);
            const int from = std::max(kLo, -half), to = std::min(kHi, half);
            const uint32_t* const reversed = plan_->reversed.data();
            for (int k = from; k <= to; ++k) {
                if (k >= -hole && k <= hole)
                    continue;
                const unsigned at = unsigned(k + half);
                const uint64_t r = ~words[at / 32] >> (2 * (at % 32));
                const uint32_t place = reversed[unsigned(k + n_) & unsigned(n_ - 1)];
                re[place] = std::bit_cast<double>(v | (r & 1) << 63);
                im[place] = std::bit_cast<double>(v | (r & 2) << 62);
            }
            transform(re);
        }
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
    f.x.resize(size_t(2 * half + 1));
    const double v = dataLevel();
    uint64_t r = 0;
    for (int k = -half; k <= half; ++k) {
        const int at = k + half;
        r = at % 32 == 0 ? dataWord(index, at / 32) : r >> 2;
        f.x[size_t(at)] = k >= -hole && k <= hole ? std::complex<double>(0.0) : std::complex<double>((r & 1) ? v : -v, (r & 2) ? v : -v);
    }
}

double OfdmWaveform::dataLevel() const {
    if (dataLevel_ == 0) {
        // Every data subcarrier has the same magnitude: the unit-power scale is worked out once,
        // summed as a symbol's powers would be.
        const int half = width_ < 30e6 ? 26 : 58;
        const int hole = width_ < 30e6 ? 0 : 1;
        const double a = std::sqrt(0.5);
        double e = 0;
        for (int k = -half; k <= half; ++k)
            if (k < -hole || k > hole)
                e += std::norm(std::complex<double>(a, a));
        dataLevel_ = a / std::sqrt(e);
    }
    return dataLevel_;
}

uint64_t OfdmWaveform::dataWord(uint64_t index, int w) const {
    // Two bits a subcarrier, 32 subcarriers (from the lowest) to a draw.
    return mix(packetSeed_ ^ (index * 0x9E3779B97F4A7C15ull) ^ uint64_t(0x100 + w));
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
    t /= slow_;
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
    const double spacing = kSpacingHz / slow_;
    const int kLo = int(std::ceil((-edge - offsetHz - cfo) / spacing));
    const int kHi = int(std::floor((edge - offsetHz - cfo) / spacing));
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
        const double* tab = nullptr;
        int64_t at = 0, left;
        if (n < 0) {
            left = -n;
        } else if (n < stfEnd) {
            tab = training_->stf.data();
            at = n % N;
            left = stfEnd - n;
        } else if (n < ltfEnd) {
            tab = training_->ltf.data();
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
            // Up to the next renormalisation, and within the table (it wraps at N).
            const uint32_t run = std::min(stop, nextNorm);
            if (tab) {
                const uint32_t take = static_cast<uint32_t>(std::min<int64_t>(run - k, N - at));
                addOnCarrier(i + k, q + k, tab + at, tab + N + at, take, cr, ci, sr, si);
                k += take;
                at = (at + take) & (N - 1);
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
