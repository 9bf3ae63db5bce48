// The classifiers' hottest host loops beside the shapes they had before (copied here as the
// reference, run in the same process on the same samples): the FSK receive (mixer, channel
// filter, discriminator), the sync-word correlation search, the WiMAX correlator and the Canopy
// short spectra. Each new routine's output is compared with the former's: "max_diff" counts
// the largest difference of any output word (0: the same output), "words_differ" how many
// differ.

#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/wimax/src/wimax_corr.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"
#include "bench/classify/ClassBenchWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace former {

constexpr double kPi = 3.14159265358979323846;

const int16_t* halves(const uint32_t* w) { return reinterpret_cast<const int16_t*>(w); }
int16_t clip16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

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

void fskRx(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1)
{
    const kfhFskRxParams_t* p = kfhFskRxParams(call);
    if (!in || !out1 || !out2 || p->f <= 0)
        return;
    uint32_t taps = 0;
    kfhDecTable(p->dec, &taps);
    const int32_t D = static_cast<int32_t>(p->dec), f = p->f, nIn = call->slot[0].count;
    // Mix the pulse to zero.
    const double step = 2 * kPi * kfhNcoWord(p->offset, p->rate) / 32768.0;
    std::vector<std::complex<double>> x(static_cast<size_t>(std::max(nIn, 0)));
    for (int32_t i = 0; i < nIn; i++) {
        const double re = static_cast<int16_t>(in[i] & 0xFFFF), im = static_cast<int16_t>(in[i] >> 16);
        x[static_cast<size_t>(i)] = std::complex<double>(re, im) * std::polar(1.0, step * i);
    }
    // Filter and decimate. The engine's short table lets strong neighbours a few MHz off fold
    // into the decimated band; the host filters with a longer one centred where the table's
    // centre lies, so the outputs keep their times and counts.
    const std::vector<double>& h = channelFilter(p->dec);
    const int32_t L = static_cast<int32_t>(h.size());
    const int32_t lead = (L - static_cast<int32_t>(taps)) / 2;
    std::vector<std::complex<double>> y(static_cast<size_t>(f + 1));
    for (int32_t m = 0; m <= f; m++) {
        std::complex<double> acc = 0;
        const int32_t first = m * D - lead;
        const int32_t k0 = std::max(0, -first), k1 = std::min(L, nIn - first);
        for (int32_t k = k0; k < k1; k++)
            acc += x[static_cast<size_t>(first + k)] * h[static_cast<size_t>(k)];
        y[static_cast<size_t>(m)] = acc;
        out2[m] = static_cast<uint16_t>(clip16(acc.real())) | uint32_t(static_cast<uint16_t>(clip16(acc.imag()))) << 16;
    }
    // FM discriminator: the phase step between decimated samples, pi as full scale.
    // The DC estimate weighs each sample by its power, so the noise around the packet hardly
    // counts.
    auto* o1 = reinterpret_cast<int16_t*>(out1);
    double sum = 0, weight = 0;
    for (int32_t m = 0; m < f; m++) {
        const std::complex<double> z = y[static_cast<size_t>(m) + 1] * std::conj(y[static_cast<size_t>(m)]);
        o1[m] = clip16(std::arg(z) / kPi * 32767);
        sum += std::abs(z) * o1[m];
        weight += std::abs(z);
    }
    o1[f] = 0;
    o1[f + 1] = clip16(weight > 0 ? sum / weight : 0);  // the DC estimate
}

void corr(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const kfhCorrParams_t* p = kfhCorrParams(call);
    if (!in || !out2)
        return;
    const int16_t* x = halves(in);
    const int32_t N = 2 * call->slot[0].count;
    const int32_t S = static_cast<int32_t>(p->searchLen);
    double refE = 0;
    for (uint32_t k = 0; k < p->refLen; k++)
        refE += double(p->ref[k]) * p->ref[k];
    auto* o = reinterpret_cast<int16_t*>(out2);
    const double norm = p->norm / 32768.0;
    int best = -1;
    bool bestNeg = false;
    double bestAbs = 0;
    for (int32_t l = 0; l < S; l++) {
        const int32_t at = static_cast<int32_t>(p->searchStart) + l;
        // The span's own mean is taken out first: a carrier off the pulse's estimated centre
        // shifts the demodulated samples by a constant.
        double mean = 0;
        uint32_t used = 0;
        for (uint32_t k = 0; k < p->refLen; k++) {
            const int32_t i = at + static_cast<int32_t>(k * p->mode);
            if (i >= N)
                break;
            mean += x[i];
            used++;
        }
        mean = used ? mean / used : 0;
        double c = 0, e = 0;
        for (uint32_t k = 0; k < used; k++) {
            const double v = x[at + static_cast<int32_t>(k * p->mode)] - mean;
            c += double(p->ref[k]) * v;
            e += v * v;
        }
        const double rho = (e > 0 && refE > 0) ? c / std::sqrt(e * refE) : 0;
        // (C, E): C / E is the squared magnitude of the correlation scaled by the reference
        // norm; its sign goes to the sign word, so either polarity refines alike.
        const double v = rho * norm;
        o[2 * l] = clip16(v * v * 16384);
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

namespace wimax {

using cd = std::complex<double>;

// The correlator's storage in that shape.
struct FormerFold {
    double tuUs = -1, tsUs = -1;
    int64_t P = 0;
    std::vector<cd> fc;
    std::vector<double> f1, f2;
    std::vector<int64_t> hits;
};

struct LagResult {
    double rho2 = 0;    // normalised correlation, 0..1
    double energy = 0;  // mean power in the best window
};

void fold(FormerFold& F, const std::vector<cd>& x, const std::vector<double>& p, double fs, const wimaxLag_t& lag)
{
    F.tuUs = lag.tuUs;
    F.tsUs = lag.tsUs;
    const double tu = lag.tuUs * 1e-6 * fs, ts = lag.tsUs * 1e-6 * fs;
    const int64_t i0 = int64_t(std::floor(tu));
    const int64_t n = int64_t(x.size()) - i0 - 3;
    F.P = int64_t(std::ceil(ts));
    if (n < F.P || F.P < 2) {
        F.P = 0;
        return;
    }
    const size_t P = size_t(F.P);
    F.fc.assign(P, cd(0.0));
    F.f1.assign(P, 0.0);
    F.f2.assign(P, 0.0);
    F.hits.assign(P, 0);
    // The delayed sample by cubic (Catmull-Rom) interpolation: the fraction is the same for every
    // sample, so are the four weights.
    const double f = tu - double(i0);
    const double w0 = 0.5 * (-f + 2 * f * f - f * f * f), w1 = 0.5 * (2 - 5 * f * f + 3 * f * f * f),
                 w2 = 0.5 * (f + 4 * f * f - 3 * f * f * f), w3 = 0.5 * (-f * f + f * f * f);
    // Phase within the symbol period: symbol m spans floor(m ts) .. floor((m + 1) ts) - 1.
    int64_t ph = 1, m = 0, next = int64_t(std::floor(ts));
    for (int64_t k = 1; k < n; k++, ph++) {
        if (k >= next) {
            m++;
            ph = k - int64_t(std::floor(double(m) * ts));
            next = int64_t(std::floor(double(m + 1) * ts));
        }
        const cd* d = &x[size_t(k + i0 - 1)];
        const cd b = w0 * d[0] + w1 * d[1] + w2 * d[2] + w3 * d[3];
        const size_t at = size_t(std::min<int64_t>(ph, F.P - 1));
        F.fc[at] += x[size_t(k)] * std::conj(b);
        F.f1[at] += p[size_t(k)];
        F.f2[at] += std::norm(b);
        F.hits[at]++;
    }
}

// The best window of the lag's length over the folded phases (circular sums).
LagResult best(const FormerFold& F, double fs, const wimaxLag_t& lag)
{
    LagResult r;
    const int64_t P = F.P;
    if (P < 2)
        return r;
    const double tu = lag.tuUs * 1e-6 * fs, ts = lag.tsUs * 1e-6 * fs;
    const int64_t W = std::min<int64_t>(P, std::max<int64_t>(1, std::llround((ts - tu) * lag.window)));
    cd sc = 0;
    double s1 = 0, s2 = 0;
    int64_t cnt = 0;
    for (int64_t j = 0; j < W; j++) {
        sc += F.fc[size_t(j)];
        s1 += F.f1[size_t(j)];
        s2 += F.f2[size_t(j)];
        cnt += F.hits[size_t(j)];
    }
    for (int64_t s = 0; s < P; s++) {
        if (s1 > 0 && s2 > 0) {
            const double rho2 = std::norm(sc) / (s1 * s2);
            if (rho2 > r.rho2) {
                r.rho2 = rho2;
                r.energy = s2 / double(std::max<int64_t>(cnt, 1));
            }
        }
        const size_t in = size_t((s + W) % P), out = size_t(s);
        sc += F.fc[in] - F.fc[out];
        s1 += F.f1[in] - F.f1[out];
        s2 += F.f2[in] - F.f2[out];
        cnt += F.hits[in] - F.hits[out];
    }
    return r;
}

void wimaxCorrelateFormer(wimaxWork_t&, const uint32_t* in, int32_t n, double fs, int variant, uint32_t* out, uint32_t bwKhz)
{
    const int pairs = wimaxVariantPairs(variant);
    std::fill(out, out + 1 + 2 * pairs, 0u);
    if (n < 8)
        return;
    static std::vector<cd> x;
    static std::vector<double> p;
    static FormerFold folds[WIMAX_MAXPAIRS];
    x.resize(static_cast<size_t>(n));
    p.resize(static_cast<size_t>(n));
    double R = 0;
    for (int32_t k = 0; k < n; k++) {
        x[size_t(k)] = cd(static_cast<int16_t>(in[k] & 0xFFFF), static_cast<int16_t>(in[k] >> 16));
        p[size_t(k)] = std::norm(x[size_t(k)]);
        R += p[size_t(k)];
    }
    R /= n;
    LagResult res[WIMAX_MAXPAIRS];
    int nFolds = 0;
    double top = R;
    for (int i = 0; i < pairs; i++) {
        const int lag = wimaxVariantLags[variant & 3][i];
        // A lag whose class cannot count for this bandwidth is not worth computing.
        if (bwKhz && !wimaxAdmits(wimaxLagClass[lag], bwKhz))
            continue;
        // Lags of one profile differ only in their window: their products are folded once.
        FormerFold* F = nullptr;
        for (int j = 0; j < nFolds; j++)
            if (folds[j].tuUs == wimaxLags[lag].tuUs && folds[j].tsUs == wimaxLags[lag].tsUs)
                F = &folds[j];
        if (!F) {
            F = &folds[nFolds++];
            fold(*F, x, p, fs, wimaxLags[lag]);
        }
        res[i] = best(*F, fs, wimaxLags[lag]);
        top = std::max(top, res[i].energy);
    }
    if (top <= 0)
        return;
    // Energies scaled so the largest is 2^30; K = rho^2 (E R >> 31), so K / D is the normalised value.
    const double scale = std::ldexp(1.0, 30) / top;
    const uint64_t Ri = static_cast<uint64_t>(std::llround(R * scale));
    out[0] = static_cast<uint32_t>(Ri);
    for (int i = 0; i < pairs; i++) {
        const uint64_t Ei = static_cast<uint64_t>(std::llround(res[i].energy * scale));
        const double D = std::ldexp(double(Ei) * double(Ri), -31);
        out[1 + 2 * i] = static_cast<uint32_t>(std::min(std::llround(res[i].rho2 * D), 0xFFFFFFFFLL));
        out[2 + 2 * i] = static_cast<uint32_t>(Ei);
    }
}

}  // namespace wimax

namespace canopyFormer {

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
        for (int k = 0; k < CANOPY_BINS; k++) {
            const int f = k - CANOPY_BINS / 2;  // bin 0 is the lowest frequency
            std::complex<double> acc = 0;
            for (int n = 0; n < CANOPY_BINS; n++)
                acc += x[n] * window[size_t(n)] * table[size_t(((f * n) % CANOPY_BINS + CANOPY_BINS) % CANOPY_BINS)];
            out[k] += std::norm(acc);
        }
    }
}

void canopy(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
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
        for (int k = 0; k < perRecord; k++) {
            std::complex<double> acc = 0;
            for (int j = 0; j < D; j++) {
                const int64_t n = at + int64_t(k) * D + j;
                const uint32_t v = in[n];
                const std::complex<double> x(static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>(v >> 16));
                acc += x * std::polar(1.0, std::fmod(step * double(n), 2 * kPi));
            }
            z[size_t(k)] = acc / double(D);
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

}  // namespace canopyFormer

// Packed samples to 16-bit I/Q words one at a time, a group of eight with every offset known
// (the run starts on a group): an 8-byte read at the sample's byte, shifted down by its bit.
template <unsigned W>
uint32_t unpackOne(const uint8_t* src, uint64_t at)
{
    constexpr uint32_t mask = (1u << W) - 1;
    const uint64_t bit = at * 2 * W;
    uint64_t v;
    std::memcpy(&v, src + bit / 8, 8);
    v >>= bit % 8;
    const uint32_t i = uint32_t(v) & mask, q = uint32_t(v >> W) & mask;
    return ((i << (16 - W)) & 0xFFFF) | ((q << (16 - W)) << 16);
}

template <unsigned W>
void unpackSamples(const uint8_t* src, int32_t n, uint32_t* dst)
{
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const uint8_t* group = src + uint64_t(k) * W / 4;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            dst[k + j] = unpackOne<W>(group, uint64_t(j));
    }
    for (; k < n; ++k)
        dst[k] = unpackOne<W>(src, uint64_t(k));
}

}  // namespace former

namespace {

// Differences between two outputs read as 16-bit words.
void reportDiff(benchmark::State& state, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    const auto* x = reinterpret_cast<const int16_t*>(a.data());
    const auto* y = reinterpret_cast<const int16_t*>(b.data());
    int maxDiff = 0, differ = 0;
    for (size_t k = 0; k < 2 * std::min(a.size(), b.size()); k++) {
        const int d = std::abs(int(x[k]) - int(y[k]));
        maxDiff = std::max(maxDiff, d);
        differ += d != 0;
    }
    state.counters["max_diff"] = maxDiff;
    state.counters["words_differ"] = differ;
    state.counters["words"] = double(2 * std::min(a.size(), b.size()));
}

using HostFn = void (*)(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*);

// A received window at 20 Msample/s: a Bluetooth packet (200 us) or a 2 ms ZigBee frame.
struct FskWindow {
    std::vector<uint32_t> in;
    dspm_blk_t blk{};
    dspm_call_t rx{};
    explicit FskWindow(bool zigbee)
    {
        platform::Scene scene;
        if (zigbee) {
            scene = platform::SceneParser::parse(
                "seed 5\nnoise -166\nemitter zigbee freq=2441 bw=1400 power=-60 duty=4 period=50000 offset=0 addr=4f21\n", "b.scene");
            in = classBench::packedIq(scene, 2440e6, 20e6, 20, 40500);
        } else {
            scene = platform::SceneParser::parse(
                "seed 5\nnoise -166\nemitter bluetooth freq=2441 bw=1000 power=-55 duty=60 period=625 lap=9e8b33\n", "b.scene");
            in = classBench::packedIq(scene, 2440e6, 20e6, 0, 4000);
        }
        blk = dspm_blk_t{reinterpret_cast<uint8_t*>(in.data()), uint32_t(in.size() * 4), dspm_blk_HOST};
        kfhFskRxParams_t* p = kfhFskRxParams(&rx);
        p->offset = 1000;
        p->rate = 20000;
        p->dec = 10;
        p->g2 = 128;
        p->g4 = 1920;
        rx.slot[0] = dspm_slot_t{&blk, nullptr, 0, int32_t(in.size()), 16, dspm_slot_IN, 0, 0};
        rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
        kfhFskRxPre(&rx);
    }
    // Both outputs of one run, demodulated samples first.
    std::vector<uint32_t> run(HostFn fn)
    {
        std::vector<uint32_t> out1(size_t(rx.slot[1].count) + 1), out2(size_t(rx.slot[2].count));
        fn(&rx, in.data(), out2.data(), out1.data());
        out1.insert(out1.end(), out2.begin(), out2.end());
        return out1;
    }
};

void fskReceive(benchmark::State& state, HostFn fn, HostFn other)
{
    FskWindow w(state.range(0) != 0);
    if (w.rx.slot[1].count <= 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> out1(size_t(w.rx.slot[1].count) + 1), out2(size_t(w.rx.slot[2].count));
    for (auto _ : state) {
        fn(&w.rx, w.in.data(), out2.data(), out1.data());
        benchmark::DoNotOptimize(out1.data());
    }
    reportDiff(state, w.run(fn), w.run(other));
    state.SetItemsProcessed(state.iterations() * int64_t(w.in.size()));
}

void BM_Former_FskReceive(benchmark::State& state) { fskReceive(state, former::fskRx, kfhFskRxHost); }
BENCHMARK(BM_Former_FskReceive)->Arg(0)->Arg(1);
void BM_FskReceive(benchmark::State& state) { fskReceive(state, kfhFskRxHost, former::fskRx); }
BENCHMARK(BM_FskReceive)->Arg(0)->Arg(1);

// The sync-word search over the Bluetooth window's demodulated samples (arg 0), and over the
// same samples with a DECT-like single-sample stride (arg 1).
void correlation(benchmark::State& state, HostFn fn, HostFn other)
{
    FskWindow w(false);
    std::vector<uint32_t> out1(size_t(w.rx.slot[1].count) + 1), out2(size_t(w.rx.slot[2].count));
    kfhFskRxHost(&w.rx, w.in.data(), out2.data(), out1.data());
    static kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(out1.data()), uint32_t(out1.size() * 4), dspm_blk_HOST};
    dspm_call_t cc{};
    kfhCorrParams_t* cp = kfhCorrParams(&cc);
    cp->ref = kinds[0].Refs[0];
    cp->refLen = kinds[0].RefLen;
    cp->mode = state.range(0) ? 1 : 2;
    cp->searchStart = kinds[0].SearchStart;
    cp->searchLen = kinds[0].SearchLen;
    cc.slot[0] = dspm_slot_t{&o1, nullptr, 0, w.rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    if (kfhCorrPre(&cc) != 0) {
        state.SkipWithError("pre hook refused");
        return;
    }
    std::vector<uint32_t> res(size_t(cc.slot[2].count) + 1), again(res.size());
    for (auto _ : state) {
        fn(&cc, out1.data(), res.data(), nullptr);
        benchmark::DoNotOptimize(res.data());
    }
    other(&cc, out1.data(), again.data(), nullptr);
    reportDiff(state, res, again);
    state.SetItemsProcessed(state.iterations() * cp->searchLen);
}

void BM_Former_Correlation(benchmark::State& state) { correlation(state, former::corr, kfhCorrHost); }
BENCHMARK(BM_Former_Correlation)->Arg(0)->Arg(1);
void BM_Correlation(benchmark::State& state) { correlation(state, kfhCorrHost, former::corr); }
BENCHMARK(BM_Correlation)->Arg(0)->Arg(1);

using classBench::fixedWireless;

using WimaxFn = void (*)(wimaxWork_t&, const uint32_t*, int32_t, double, int, uint32_t*, uint32_t);

void wimax(benchmark::State& state, WimaxFn fn, WimaxFn other)
{
    const uint32_t n = 20000;  // 1 ms
    const std::vector<uint32_t> in = fixedWireless(platform::SceneEmitter::Kind::Wimax, n);
    const int variant = int(state.range(0));
    std::vector<uint32_t> out(1 + 2 * WIMAX_MAXPAIRS), again(out.size());
    wimaxWork_t work;
    for (auto _ : state) {
        fn(work, in.data(), int32_t(n), 20e6, variant, out.data(), 0);
        benchmark::DoNotOptimize(out.data());
    }
    wimaxWork_t work2;
    other(work2, in.data(), int32_t(n), 20e6, variant, again.data(), 0);
    reportDiff(state, out, again);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Former_WimaxCorrelator(benchmark::State& state) { wimax(state, former::wimax::wimaxCorrelateFormer, wimaxCorrelate); }
BENCHMARK(BM_Former_WimaxCorrelator)->Arg(1)->Arg(3);
void BM_WimaxCorrelator(benchmark::State& state) { wimax(state, wimaxCorrelate, former::wimax::wimaxCorrelateFormer); }
BENCHMARK(BM_WimaxCorrelator)->Arg(1)->Arg(3);

// Eight records of two 4 x 32-bin sub-spectra over a 500 us burst; arg: the decimation.
void canopy(benchmark::State& state, HostFn fn, HostFn other)
{
    const uint32_t n = 10000;
    std::vector<uint32_t> in = fixedWireless(platform::SceneEmitter::Kind::Canopy, n);
    dspm_call_t call{};
    canopyParams_t* p = canopyParams(&call);
    p->offset = 2000;
    p->span = 20000;
    p->subSpectra = 2;
    p->exponent = 5;
    p->dec = uint32_t(state.range(0));
    p->nSeg = 1;
    p->minLevel = 1;
    p->pos[0] = 0;
    p->pos[1] = n - CANOPY_TAIL;
    call.slot[0].count = int32_t(n);
    std::vector<uint32_t> out(CANOPY_MAXREC * CANOPY_RECWORDS / 2 + 1), again(out.size());
    for (auto _ : state) {
        fn(&call, in.data(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    other(&call, in.data(), again.data(), nullptr);
    reportDiff(state, out, again);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Former_CanopySpectra(benchmark::State& state) { canopy(state, former::canopyFormer::canopy, canopyHost); }
BENCHMARK(BM_Former_CanopySpectra)->Arg(1)->Arg(4);
void BM_CanopySpectra(benchmark::State& state) { canopy(state, canopyHost, former::canopyFormer::canopy); }
BENCHMARK(BM_CanopySpectra)->Arg(1)->Arg(4);

// A snapshot's worth of packed samples (arg: their width) read out as 16-bit I/Q words, as the
// classifiers' inputs are: the former sample at a time beside the reads of whole groups.
void unpack(benchmark::State& state, bool former)
{
    const auto width = unsigned(state.range(0));
    const int32_t n = 40000;  // 1 ms at 40 Msample/s
    std::vector<uint8_t> packed(size_t(n) * 2 * width / 8 + 16);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint8_t& b : packed) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = uint8_t(x);
    }
    dspm_blk_t blk{packed.data(), uint32_t(packed.size()), dspm_blk_HOST};
    const dspm_slot_t slot{&blk, nullptr, 0, n, uint8_t(width), dspm_slot_IN, 0, 0};
    std::vector<uint32_t> out(static_cast<size_t>(n)), again(out.size());
    auto formerRead = [&](uint32_t* to) {
        switch (width) {
        case 8: former::unpackSamples<8>(packed.data(), n, to); break;
        case 10: former::unpackSamples<10>(packed.data(), n, to); break;
        default: former::unpackSamples<12>(packed.data(), n, to); break;
        }
    };
    for (auto _ : state) {
        if (former)
            formerRead(out.data());
        else
            dspm_ReadSamples(nullptr, slot, 0, n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (former)
        dspm_ReadSamples(nullptr, slot, 0, n, again.data());
    else
        formerRead(again.data());
    reportDiff(state, out, again);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Former_UnpackSamples(benchmark::State& state) { unpack(state, true); }
BENCHMARK(BM_Former_UnpackSamples)->Arg(8)->Arg(10)->Arg(12);
void BM_UnpackSamples(benchmark::State& state) { unpack(state, false); }
BENCHMARK(BM_UnpackSamples)->Arg(8)->Arg(10)->Arg(12);

}  // namespace
