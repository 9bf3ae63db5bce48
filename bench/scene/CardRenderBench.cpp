// The snapshot renderer's hot loops beside the shapes they replaced, in the same run:
// - the noise floor's block read from the pool of normals, and drawn as a block of normals (two
//   from each draw), beside one ziggurat draw a value; different sequences of the same
//   distribution, so the moments of each are reported;
// - an OFDM packet added field by field from per-symbol tables with reused transform memory
//   beside the former per-sample table lookup with a table (and its memory) made per symbol;
//   the largest difference of the samples is reported as max_diff (units of the amplitude);
// - a controller packet by phasor recurrence beside a sine and cosine a sample (max_diff alike);
// - a block of samples packed into a capture's words in one run beside a sample at a time;
// - the noise block's turn and the rounding of levels to codes (AVX2 where the processor has it)
//   beside the same loops built for the baseline processor; mismatches counts samples that differ.

#include "platform/card/ControllerWaveform.h"
#include "platform/card/NoisePool.h"
#include "platform/card/OfdmWaveform.h"
#include "platform/card/SampleCodec.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/SceneRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using platform::OfdmWaveform;
using platform::SceneRandom;
using cplx = std::complex<double>;

// Each benchmark times one way of making or packing samples, and any check against the other way
// is made after the timed loop. The noise fills share one signature, so moments() can measure each
// of them from the same seeds. The packet templates drive either kind of wave alike: startRun(0),
// then add() over blocks that follow one another from index 0. Both sides of a comparison must get
// the same seed, offset and amplitude, or the reported differences mean nothing.
constexpr uint32_t kNoiseBlock = platform::SceneRenderer::kNoiseBlock;

// The draws alternate, i then q, so a block uses 2 * kNoiseBlock calls of normal(), each scaled by
// rms here.
void perValue(SceneRandom& r, double* i, double* q, double rms) {
    for (uint32_t j = 0; j < kNoiseBlock; ++j) {
        i[j] = rms * r.normal();
        q[j] = rms * r.normal();
    }
}

// All of i is drawn before q from the one generator, so q carries on where i left the sequence.
void block(SceneRandom& r, double* i, double* q, double rms) {
    r.normals(i, kNoiseBlock, rms);
    r.normals(q, kNoiseBlock, rms);
}

// A single draw of r decides the block, so the cost of the generator hardly enters the time.
void fromPool(SceneRandom& r, double* i, double* q, double rms) {
    platform::NoisePool::shared().block(r.next(), 0, kNoiseBlock, rms, i, q);
}

// Variance and kurtosis over many blocks.
template <class Fill>
std::pair<double, double> moments(Fill&& fill) {
    std::vector<double> i(kNoiseBlock), q(kNoiseBlock);
    // Sums over i and q together, so n ends at 2000 * kNoiseBlock. No mean is subtracted: s2 / n
    // is the variance only for a fill centred on zero.
    double s2 = 0, s4 = 0, n = 0;
    for (uint64_t b = 0; b < 1000; ++b) {
        // Fixed seeds make the moments repeatable and give each fill the same 1000 starting
        // states.
        SceneRandom r(0x5EED + b);
        fill(r, i.data(), q.data(), 1.0);
        for (uint32_t j = 0; j < kNoiseBlock; ++j)
            for (double x : {i[j], q[j]}) {
                s2 += x * x;
                s4 += x * x * x * x;
                n += 1;
            }
    }
    // Kurtosis is the mean fourth power over the variance squared, which is 3 for a normal
    // distribution whatever its rms.
    return {s2 / n, s4 / n / (s2 / n) / (s2 / n)};
}

void BM_NoiseBlockOfNormals(benchmark::State& state) {
    std::vector<double> i(kNoiseBlock), q(kNoiseBlock);
    uint64_t seed = 1;
    for (auto _ : state) {
        // The generator is seeded anew in each pass, so its seeding counts in the time, as it does
        // in the other noise benchmarks.
        SceneRandom r(seed++);
        block(r, i.data(), q.data(), 7.0);
        benchmark::DoNotOptimize(i.data());
        benchmark::DoNotOptimize(q.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNoiseBlock);  // complex samples
    // Measured at rms 1.0, not the 7.0 of the timed loop, so the variance is to be read against 1.
    // The differences come near zero but not to it, as the sequences differ.
    const auto now = moments(block), former = moments(perValue);
    state.counters["variance"] = now.first;
    state.counters["kurtosis"] = now.second;
    state.counters["variance_diff"] = now.first - former.first;
    state.counters["kurtosis_diff"] = now.second - former.second;
}

void BM_NoiseBlockFromPool(benchmark::State& state) {
    std::vector<double> i(kNoiseBlock), q(kNoiseBlock);
    uint64_t seed = 1;
    for (auto _ : state) {
        SceneRandom r(seed++);
        fromPool(r, i.data(), q.data(), 7.0);
        benchmark::DoNotOptimize(i.data());
        benchmark::DoNotOptimize(q.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNoiseBlock);
    const auto now = moments(fromPool), former = moments(perValue);
    state.counters["variance"] = now.first;
    state.counters["kurtosis"] = now.second;
    state.counters["variance_diff"] = now.first - former.first;
    state.counters["kurtosis_diff"] = now.second - former.second;
}

void BM_NoisePerValueReference(benchmark::State& state) {
    std::vector<double> i(kNoiseBlock), q(kNoiseBlock);
    uint64_t seed = 1;
    for (auto _ : state) {
        SceneRandom r(seed++);
        perValue(r, i.data(), q.data(), 7.0);
        benchmark::DoNotOptimize(i.data());
        benchmark::DoNotOptimize(q.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNoiseBlock);
    const auto former = moments(perValue);
    state.counters["variance"] = former.first;
    state.counters["kurtosis"] = former.second;
}

// The former rendering of the card's packet: the same fields and symbols, a table made (into new
// memory, twiddles by recurrence) for each symbol, and one lookup call a sample.
class FormerOfdm {
public:
    // n_ is the number of samples in 3.2 us and also the transform length: 64 at 20 MHz, 128 at 40
    // MHz. table() works only for a power of two, which limits the rates that can be used.
    FormerOfdm(double fs, uint64_t seed) : fs_(fs), n_(int(std::lround(3.2e-6 * fs))), seed_(seed) {
        stf_ = legacy(OfdmWaveform::shortTraining());
        ltf_ = legacy(OfdmWaveform::longTraining());
    }
    // The packet's bits come from the seed and the run's first index, so the same index brings the
    // same packet back. The symbol table was made from the former packetSeed_ and must be dropped;
    // the training tables do not depend on it and stay.
    void startRun(int64_t first) {
        runStart_ = first;
        packetSeed_ = mix(seed_ ^ (static_cast<uint64_t>(first) * 0x9E3779B97F4A7C15ull)) | 1;
        tabSymbol_ = UINT64_MAX;
    }
    // The carrier's phase is worked out from index0 + first on entry, so blocks join smoothly with
    // no carrier state kept between calls. Samples before the run's start are left alone, though
    // the carrier still turns through them.
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
        // A carrier error from -20 to 20 kHz in steps of 1 kHz, fixed by the seed: remainder 0
        // gives -20 kHz, remainder 40 gives 20 kHz.
        const double cfo = double(int64_t(mix(seed_) % 41) - 20) * 1e3;
        const double cycles = (offsetHz + cfo) / fs_;
        const double edge = 0.45 * fs_;
        // Only subcarriers that land within 0.45 fs of the centre are kept. At 20 MHz, with an
        // offset of 2 MHz and a spacing of 312.5 kHz, (9 - 2) / 0.3125 = 22.4, so kHi is 22 and
        // subcarriers 23 to 26 drop out.
        const int kLo = int(std::ceil((-edge - offsetHz - cfo) / OfdmWaveform::kSpacingHz));
        const int kHi = int(std::floor((edge - offsetHz - cfo) / OfdmWaveform::kSpacingHz));
        const cplx step = std::polar(1.0, 2 * M_PI * cycles);
        // Whole turns are dropped before the angle is scaled, which keeps it precise at large
        // sample indices.
        cplx carrier = std::polar(amplitude, 2 * M_PI * std::fmod(cycles * double(index0 + first), 1.0));
        for (uint32_t k = first; k < end; ++k) {
            const int64_t n = static_cast<int64_t>(index0 + k) - runStart_;
            if (n >= 0) {
                const cplx v = tabled(n, kLo, kHi) * carrier;
                i[k] += v.real();
                q[k] += v.imag();
            }
            carrier *= step;
            // Rounding makes the carrier's length drift, so it is set back to amplitude after
            // every 1024 samples. At amplitude 0 the length is 0 and the division would give NaN,
            // hence the test.
            if (((k - first) & 1023) == 1023 && amplitude > 0)
                carrier *= amplitude / std::abs(carrier);
        }
    }

private:
    struct Field {
        int kMin = 0;
        std::vector<cplx> x;
    };
    static uint64_t mix(uint64_t v) {
        v ^= v >> 30;
        v *= 0xBF58476D1CE4E5B9ull;
        v ^= v >> 27;
        v *= 0x94D049BB133111EBull;
        return v ^ (v >> 31);
    }
    // Scales the values of subcarriers -26 to 26 to a total energy of 1. table() does not divide
    // by N, so a symbol with all its subcarriers kept then has a mean power of 1 over its period.
    // At least one value must differ from zero.
    static Field legacy(const std::vector<cplx>& v) {
        Field f{-26, v};
        double e = 0;
        for (const auto& x : f.x)
            e += std::norm(x);
        for (auto& x : f.x)
            x *= 1.0 / std::sqrt(e);
        return f;
    }
    // A symbol depends on packetSeed_ and its own index alone, so it can be made without those
    // before it. Symbol 0 carries +1 or -1 on each subcarrier, later ones one of four phases;
    // subcarrier 0 stays empty in both.
    Field dataSymbol(uint64_t index) const {
        if (index == 0) {
            std::vector<cplx> v(53);
            const uint64_t r = mix(packetSeed_ ^ 0x5349474Eull);
            for (int k = -26; k <= 26; ++k)
                v[k + 26] = k == 0 ? 0.0 : (((r >> ((k + 26) % 64)) & 1) ? 1.0 : -1.0);
            return legacy(v);
        }
        // The card's draw: two bits a subcarrier, 32 subcarriers from the lowest to a draw.
        Field f{-26, std::vector<cplx>(53, 0.0)};
        const double a = std::sqrt(0.5);
        for (int k = -26; k <= 26; ++k) {
            if (k == 0)
                continue;
            // Position k + 26 picks the draw and the bit pair: k = 5 is position 31, so draw 0
            // shifted by 62; k = 6 is position 32, so draw 1 shifted by 0.
            const uint64_t r = mix(packetSeed_ ^ (index * 0x9E3779B97F4A7C15ull) ^ uint64_t(0x100 + (k + 26) / 32)) >> (2 * ((k + 26) % 32));
            f.x[k + 26] = {(r & 1) ? a : -a, (r & 2) ? a : -a};
        }
        double e = 0;
        for (const auto& x : f.x)
            e += std::norm(x);
        for (auto& x : f.x)
            x /= std::sqrt(e);
        return f;
    }
    // Conjugating the input and the output turns the forward transform between them into an
    // inverse one. Subcarriers outside kLo to kHi stay zero and the others are not raised to make
    // up for them, so a clipped packet has less power.
    std::vector<cplx> table(const Field& f, int kLo, int kHi) const {
        const size_t N = size_t(n_);
        std::vector<cplx> a(N);
        for (size_t i = 0; i < f.x.size(); ++i) {
            const int k = f.kMin + int(i);
            if (k < kLo || k > kHi || k < -n_ / 2 || k >= n_ / 2)
                continue;
            // Negative subcarriers go to the upper half: with n_ = 64, k = -26 lands at 38.
            a[size_t((k + n_) % n_)] = std::conj(f.x[i]);
        }
        // Puts the entries in bit-reversed order, which the in-place passes below need; with N =
        // 8, entry 1 trades places with entry 4. The test i < j swaps a pair once, since a second
        // swap would undo the first.
        for (size_t i = 1, j = 0; i < N; ++i) {
            size_t bit = N >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(a[i], a[j]);
        }
        // Joins transforms of half the length into ones of length len, up to N. The twiddle p
        // restarts at 1 in each group and is stepped by multiplication, so its rounding error
        // grows only within a group.
        for (size_t len = 2; len <= N; len <<= 1) {
            const cplx w = std::polar(1.0, -2 * M_PI / double(len));
            for (size_t i = 0; i < N; i += len) {
                cplx p = 1;
                for (size_t k = 0; k < len / 2; ++k) {
                    const cplx u = a[i + k], v = a[i + k + len / 2] * p;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                    p *= w;
                }
            }
        }
        for (auto& v : a)
            v = std::conj(v);
        return a;
    }
    // Needs n >= 0, which add() checks. With N = 64, samples 0 to 159 repeat the short training
    // table, 160 to 319 are the long training, and each symbol after that takes 80.
    cplx tabled(int64_t n, int kLo, int kHi) {
        // A table holds the subcarriers of one range, so a new range rebuilds the training tables
        // and voids the symbol's.
        if (kLo != tabLo_ || kHi != tabHi_) {
            stfTab_ = table(stf_, kLo, kHi);
            ltfTab_ = table(ltf_, kLo, kHi);
            tabLo_ = kLo;
            tabHi_ = kHi;
            tabSymbol_ = UINT64_MAX;
        }
        const int64_t N = n_, quarter = N / 4;
        const int64_t stfEnd = 10 * quarter, ltfEnd = 20 * quarter, sym = 5 * quarter;
        if (n < stfEnd)
            return stfTab_[size_t(n % N)];
        // The first half period is a guard taken from the table's end: with N = 64, n = 160 reads
        // entry 32 and n = 192 reads entry 0. N is added because the remainder is negative within
        // the guard.
        if (n < ltfEnd)
            return ltfTab_[size_t(((n - stfEnd - 2 * quarter) % N + N) % N)];
        const uint64_t s = uint64_t((n - ltfEnd) / sym);
        if (s != tabSymbol_) {
            symTab_ = table(dataSymbol(s), kLo, kHi);
            tabSymbol_ = s;
        }
        // The guard is a quarter period here: with N = 64, n = 320 reads entry 48, n = 336 entry 0
        // and n = 399 entry 63.
        return symTab_[size_t((((n - ltfEnd) % sym - quarter) % N + N) % N)];
    }

    double fs_;
    int n_;
    uint64_t seed_, packetSeed_ = 0;
    int64_t runStart_ = 0;
    Field stf_, ltf_;
    // Starts as an empty range, so the first range asked for in these benchmarks differs from it
    // and the training tables get built.
    int tabLo_ = 1, tabHi_ = 0;
    std::vector<cplx> stfTab_, ltfTab_, symTab_;
    uint64_t tabSymbol_ = UINT64_MAX;
};

constexpr uint32_t kIqBlock = 4096;  // the renderer's block

// One 20 MHz packet of 700 us (a Wi-Fi on-time of the default scene) block by block, 2 MHz off
// the dwell's centre, as the renderer asks for it.
template <class Wave>
void packet(Wave& w, double fs, std::vector<double>& i, std::vector<double>& q) {
    // About 14000 samples at 20 MHz: three full blocks and a shorter fourth.
    const auto samples = static_cast<uint32_t>(700e-6 * fs);
    // add() sums into the buffers, so without clearing them each pass would pile onto the last.
    i.assign(samples, 0.0);
    q.assign(samples, 0.0);
    w.startRun(0);
    for (uint32_t b = 0; b < samples; b += kIqBlock)
        w.add(i.data() + b, q.data() + b, 0, std::min(kIqBlock, samples - b), b, 2e6, 1.0);
}

void BM_OfdmFieldBlocks(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    OfdmWaveform w(fs, 20e6, 11);
    std::vector<double> i, q;
    for (auto _ : state) {
        packet(w, fs, i, q);
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
    // The same seed as w, so both render the same packet; i and q still hold the last timed pass.
    FormerOfdm ref(fs, 11);
    std::vector<double> ri, rq;
    packet(ref, fs, ri, rq);
    double d = 0;
    for (size_t k = 0; k < i.size(); ++k)
        d = std::max({d, std::fabs(i[k] - ri[k]), std::fabs(q[k] - rq[k])});
    state.counters["max_diff"] = d;
}

void BM_OfdmPerSampleTableReference(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    FormerOfdm w(fs, 11);
    std::vector<double> i, q;
    for (auto _ : state) {
        packet(w, fs, i, q);
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
}

// The former controller rendering: the same path, the phase summed and turned into a sine and
// cosine at every sample.
class ControllerPerSampleTrig {
public:
    ControllerPerSampleTrig(double fs, uint64_t seed) : path_(fs, seed), fs_(fs) {}
    void startRun(int64_t first) {
        path_.startRun(first);
        runStart_ = first;
        phase_ = 0;
    }
    // phase_ carries over from call to call and is not worked out from index0. After startRun()
    // the blocks must therefore come in order and without gaps, from the run's first sample. The
    // phase steps after a sample is added, so a run opens at phase 0: i gains amplitude and q
    // gains 0.
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
        for (uint32_t k = first; k < end; ++k) {
            i[k] += amplitude * std::cos(phase_);
            q[k] += amplitude * std::sin(phase_);
            const double t = double(static_cast<int64_t>(index0 + k) - runStart_) / fs_;
            phase_ += 2 * M_PI * (offsetHz + platform::ControllerWaveform::kDeviationHz * path_.path(t)) / fs_;
        }
        // Dropping whole turns leaves the sine and cosine as they were and keeps the sum small
        // enough to stay precise.
        phase_ = std::fmod(phase_, 2 * M_PI);
    }

private:
    platform::ControllerWaveform path_;  // for its path alone
    double fs_;
    int64_t runStart_ = 0;
    double phase_ = 0;
};

// One 320 us controller packet (its on-time in the default scene) block by block.
template <class Wave>
void controllerPacket(Wave& w, double fs, std::vector<double>& i, std::vector<double>& q) {
    const auto samples = static_cast<uint32_t>(320e-6 * fs);
    i.assign(samples, 0.0);
    q.assign(samples, 0.0);
    w.startRun(0);
    for (uint32_t b = 0; b < samples; b += kIqBlock)
        w.add(i.data() + b, q.data() + b, 0, std::min(kIqBlock, samples - b), b, -3.5e6, 1.0);
}

void BM_ControllerPhasorRecurrence(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    platform::ControllerWaveform w(fs, 5);
    std::vector<double> i, q;
    for (auto _ : state) {
        controllerPacket(w, fs, i, q);
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
    ControllerPerSampleTrig ref(fs, 5);
    std::vector<double> ri, rq;
    controllerPacket(ref, fs, ri, rq);
    double d = 0;
    for (size_t k = 0; k < i.size(); ++k)
        d = std::max({d, std::fabs(i[k] - ri[k]), std::fabs(q[k] - rq[k])});
    state.counters["max_diff"] = d;
}

void BM_ControllerPerSampleTrigReference(benchmark::State& state) {
    const double fs = double(state.range(0)) * 1e6;
    ControllerPerSampleTrig w(fs, 5);
    std::vector<double> i, q;
    for (auto _ : state) {
        controllerPacket(w, fs, i, q);
        benchmark::DoNotOptimize(i.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(i.size()));
}

// A renderer's block of samples, spread over the whole range.
std::vector<platform::IqSample> sampleBlock() {
    std::vector<platform::IqSample> s(platform::SceneRenderer::kIqBlock);
    // The fixed seed gives both packing benchmarks the same samples. The casts keep 16 bits of a
    // draw: the lowest for i, bits 20 to 35 for q.
    SceneRandom r(11);
    for (platform::IqSample& x : s)
        x = {static_cast<int16_t>(r.next()), static_cast<int16_t>(r.next() >> 20)};
    return s;
}

void BM_PackSamplesInARun(benchmark::State& state) {
    const std::vector<platform::IqSample> s = sampleBlock();
    const auto format = static_cast<unsigned>(state.range(0));
    std::vector<uint32_t> words(platform::SampleCodec::wordsFor(uint32_t(s.size()), format) + 1);
    for (auto _ : state) {
        // A new codec in each pass, so no bits left from the last block shift this one.
        platform::SampleCodec c(format);
        benchmark::DoNotOptimize(c.putRun(s.data(), uint32_t(s.size()), words.data()));
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void BM_PackSamplesOneAtATimeReference(benchmark::State& state) {
    const std::vector<platform::IqSample> s = sampleBlock();
    const auto format = static_cast<unsigned>(state.range(0));
    std::vector<uint32_t> words(platform::SampleCodec::wordsFor(uint32_t(s.size()), format) + 1);
    for (auto _ : state) {
        platform::SampleCodec c(format);
        uint32_t n = 0;
        for (const platform::IqSample& x : s) {
            c.put(x);
            // A sample need not complete a word, so words are taken only as they become ready.
            while (c.hasWord())
                words[n++] = c.takeWord();
        }
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

// The former noise block: the same phase and turn, built for the baseline processor.
void BM_NoiseBlockBaselineReference(benchmark::State& state) {
    // The kNoiseBlock entries past kSize let a block start at any of the first kSize places and
    // read on without wrapping.
    std::vector<float> pool(platform::NoisePool::kSize + kNoiseBlock);
    for (size_t k = 0; k < pool.size(); ++k)
        pool[k] = float(std::sin(double(k)));
    std::vector<double> i(kNoiseBlock), q(kNoiseBlock);
    uint64_t seed = 1;
    for (auto _ : state) {
        // One draw makes three choices: the low bits the start of a, the bits from 18 up the start
        // of b, and the top 28 the angle. The mask works only if kSize is a power of two.
        const uint64_t draw = SceneRandom(seed++).next();
        const float* a = pool.data() + (draw & (platform::NoisePool::kSize - 1));
        const float* b = pool.data() + ((draw >> 18) & (platform::NoisePool::kSize - 1));
        // Spreads 28 bits over a full turn: a value of 2^27 gives pi, so c is -7 and sn about 0.
        const double phase = double(draw >> 36) * (2 * std::numbers::pi / double(1ull << 28));
        const double c = 7.0 * std::cos(phase), sn = 7.0 * std::sin(phase);
        for (uint32_t k = 0; k < kNoiseBlock; ++k) {
            const double x = a[k], y = b[k];
            i[k] = c * x - sn * y;
            q[k] = sn * x + c * y;
        }
        benchmark::DoNotOptimize(i.data());
        benchmark::DoNotOptimize(q.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNoiseBlock);
}

// Levels over the whole range and past it, some on a half.
void levels(std::vector<double>& i, std::vector<double>& q) {
    SceneRandom r(17);
    i.resize(platform::SceneRenderer::kIqBlock);
    q.resize(i.size());
    for (size_t k = 0; k < i.size(); ++k) {
        // A normal value beyond about 2.73 takes i out of the 16-bit range, and one beyond about
        // 1.64 does so for q, so the clamp is exercised too.
        i[k] = r.normal() * 12000.0;
        q[k] = k % 5 == 0 ? double(int(r.normal() * 9000.0)) + 0.5 : r.normal() * 20000.0;
    }
}

// The former rounding loop, built for the baseline processor.
void formerFromLevels(const double* i, const double* q, uint32_t n, platform::IqSample* out) {
    // Adding 32768.5 makes the clamped value positive, so the cast's truncation rounds down and
    // halves go up: 2.5 becomes 32771 and then 3, -2.5 becomes 32766 and then -2. The top, 32767,
    // gives 65535.5 and comes back as 32767.
    auto lsb = [](double v) { return static_cast<int16_t>(static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0) + 32768.5) - 32768); };
    for (uint32_t k = 0; k < n; ++k)
        out[k] = {lsb(i[k]), lsb(q[k])};
}

void BM_SamplesFromLevels(benchmark::State& state) {
    std::vector<double> i, q;
    levels(i, q);
    const auto n = uint32_t(i.size());
    std::vector<platform::IqSample> out(n), former(n);
    for (auto _ : state) {
        platform::SampleCodec::fromLevels(i.data(), q.data(), n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    formerFromLevels(i.data(), q.data(), n, former.data());
    double mismatches = 0;
    // A sample counts once even if both its i and q differ.
    for (uint32_t k = 0; k < n; ++k)
        mismatches += out[k].i != former[k].i || out[k].q != former[k].q;
    state.counters["mismatches"] = mismatches;
}

void BM_SamplesFromLevelsBaselineReference(benchmark::State& state) {
    std::vector<double> i, q;
    levels(i, q);
    const auto n = uint32_t(i.size());
    std::vector<platform::IqSample> out(n);
    for (auto _ : state) {
        formerFromLevels(i.data(), q.data(), n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_NoiseBlockFromPool);
BENCHMARK(BM_NoiseBlockBaselineReference);
BENCHMARK(BM_SamplesFromLevels);
BENCHMARK(BM_SamplesFromLevelsBaselineReference);
BENCHMARK(BM_NoiseBlockOfNormals);
BENCHMARK(BM_NoisePerValueReference);
// The argument is the sample rate in MHz; 20 and 40 both give FormerOfdm a power of two.
BENCHMARK(BM_OfdmFieldBlocks)->Arg(20)->Arg(40);
BENCHMARK(BM_OfdmPerSampleTableReference)->Arg(20)->Arg(40);
BENCHMARK(BM_ControllerPhasorRecurrence)->Arg(20)->Arg(40);
BENCHMARK(BM_ControllerPerSampleTrigReference)->Arg(20)->Arg(40);
// The argument here is the codec's format, not a rate.
BENCHMARK(BM_PackSamplesInARun)->Arg(1)->Arg(3);
BENCHMARK(BM_PackSamplesOneAtATimeReference)->Arg(1)->Arg(3);

}  // namespace
