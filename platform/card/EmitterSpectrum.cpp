/*
 * Renders an emitter's waveform at unit amplitude, transforms it in blocks and sums the squared
 * magnitudes into a cumulative curve from 0 to 1 over frequency. EmitterSpectrum::of() decides
 * whether an emitter has such a curve, picks the rate to measure at and shares finished
 * measurements through a process-wide map under a mutex. reachHz() takes the measured edges or,
 * without a measurement, plain half widths. Shares and widths are differences on the curve, so the
 * constructor has to finish it and the edges before it calls widthHz().
 */
#include "platform/card/EmitterSpectrum.h"

#include "platform/card/IqWaveform.h"
#include "platform/card/WaveformFactory.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <tuple>

namespace platform {

namespace {

// In-place radix-2 transform of a power-of-two length.
void transform(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    // Puts the points in bit-reversed order, j counting with its bits mirrored: for n = 8, i = 1,
    // 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    // Joins transforms of len / 2 points into ones of len points, in place, so u and v are copied
    // before either slot is written. The result is not scaled by n; the constructor divides by the
    // total power anyway.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * t;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

// Whether the emitter's spectrum is its waveform's and stays put through an on-time (see
// WaveformFactory::forEmitter).
bool steadySpectrum(const SceneEmitter& e) {
    using K = SceneEmitter::Kind;
    using M = SceneEmitter::Modulation;
    if (e.sweepHz > 0 || e.kind == K::Microwave || (e.kind == K::Video && e.modulation == M::Fm))
        return false;
    return !WaveformFactory::isCarrier(e);
}

}  // namespace

std::shared_ptr<const EmitterSpectrum> EmitterSpectrum::of(const SceneEmitter& e, double sampleRateHz) {
    if (!steadySpectrum(e))
        return nullptr;
    // A rate that holds the whole signal (an OFDM or DSSS packet's width is its own).
    const double widest = e.modulation == SceneEmitter::Modulation::Ofdm && e.kind != SceneEmitter::Kind::Wimax
                              ? (e.bandwidthHz >= 30e6 ? 40e6 : 20e6)
                              : e.modulation == SceneEmitter::Modulation::Dsss ? 20e6 : e.bandwidthHz;
    // The margin leaves room for the skirts: a 20 MHz packet is measured at 25 MHz or more, even
    // when the dwell is narrower.
    const double rate = std::max(sampleRateHz, 1.25 * widest);
    // Everything the waveform's spectrum depends on.
    using Key = std::tuple<int, int, double, double, double, double>;
    // Power and frequency are left out, as the measurement is normalised and made at offset 0. An
    // on-time of 0 stands for an emitter without periods. Whatever else comes to shape the
    // spectrum must join the key, or different emitters would share one curve.
    const Key key{int(e.kind), int(e.modulation), e.bandwidthHz, e.periodS > 0 ? e.onTimeS() : 0.0, e.linePeriodS, rate};
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const EmitterSpectrum>> kept;
    {
        std::lock_guard lock(mutex);
        if (auto it = kept.find(key); it != kept.end())
            return it->second;
    }
    // Measured without the lock, so a slow measurement holds up no other thread. Two threads may
    // measure the same key; emplace then keeps the first result and both get that one.
    auto s = std::make_shared<const EmitterSpectrum>(e, rate);
    std::lock_guard lock(mutex);
    // Bounds the map. Callers' shared pointers keep their spectra alive through the clear.
    if (kept.size() >= 256)
        kept.clear();
    return kept.emplace(key, std::move(s)).first->second;
}

std::pair<double, double> EmitterSpectrum::reachHz(const SceneEmitter& e, double sampleRateHz) {
    if (const std::shared_ptr<const EmitterSpectrum> s = of(e, sampleRateHz))
        return {s->lowHz(), s->highHz()};
    const double half = std::max(e.bandwidthHz, e.sweepHz) / 2;  // a sweep reaches its whole width
    return {-half, half};
}

EmitterSpectrum::EmitterSpectrum(const SceneEmitter& e, double sampleRateHz) : binHz_(sampleRateHz / kPoints) {
    constexpr int n = kPoints;
    // A Canopy sender's is the spectrum of its two-tone frames (the cache's key holds no share
    // of one-peak bursts): those bursts are two tones, which the detector records draw as such.
    SceneEmitter twoTone = e;
    twoTone.onePeakShare = 0;
    std::unique_ptr<IqWaveform> wave = WaveformFactory::forEmitter(twoTone, sampleRateHz, 0x6A09E667F3BCC908ull);
    const double onS = e.periodS > 0 ? e.onTimeS() : 0;
    // UINT64_MAX marks a signal without gaps and selects the windowed branch. At 20 MHz a 20 us
    // on-time is 400 samples and is taken whole; 1 ms is 20000 samples, room for 9 blocks, of
    // which 8 are used.
    const uint64_t onN = onS > 0 ? std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(onS * sampleRateHz))) : UINT64_MAX;
    // Long on-times in Hann-windowed transforms; a short one whole, its gate the window.
    const bool whole = onN < uint64_t(n);
    // A short on-time yields one transform a run, so more runs are averaged.
    const int runs = whole ? 24 : 4;
    const uint64_t frames = whole ? 1 : std::min<uint64_t>(onN / n, 8);
    std::vector<double> i(n), q(n), psd(n);
    std::vector<std::complex<double>> x(n);
    for (int r = 0; r < runs; ++r) {
        const int64_t start = int64_t(r) << 24;  // runs far apart send packets of their own
        wave->startRun(start);
        for (uint64_t f = 0; f < frames; ++f) {
            // The waveform adds to what the buffers hold, so they are emptied first. For a short
            // on-time the zeros after len also pad the transform to n points.
            std::fill(i.begin(), i.end(), 0.0);
            std::fill(q.begin(), q.end(), 0.0);
            const uint32_t len = whole ? static_cast<uint32_t>(onN) : n;
            wave->add(i.data(), q.data(), 0, len, uint64_t(start) + f * n, 0.0, 1.0);
            for (int k = 0; k < n; ++k) {
                const double w = whole ? 1.0 : 0.5 - 0.5 * std::cos(2 * M_PI * k / n);
                x[k] = {i[k] * w, q[k] * w};
            }
            transform(x);
            for (int k = 0; k < n; ++k)
                psd[(k + n / 2) % n] += std::norm(x[k]);  // lowest frequency first
        }
    }
    double total = 0, peak = 0;
    for (double p : psd) {
        total += p;
        peak = std::max(peak, p);
    }
    cum_.assign(n + 1, 0.0);
    for (int k = 0; k < n; ++k)
        cum_[k + 1] = cum_[k] + (total > 0 ? psd[k] / total : 0.0);
    // Bins are centred on their frequencies, hence the half bin either side: if only bin 1024
    // passes, at 10 kHz a bin, the edges are -5 and +5 kHz.
    int lo = n / 2, hi = n / 2;
    for (int k = 0; k < n; ++k)
        if (psd[k] >= peak * 1e-6) {
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
    lowHz_ = (lo - n / 2 - 0.5) * binHz_;
    highHz_ = (hi - n / 2 + 0.5) * binHz_;
    occupiedHz_ = widthHz(10, 312.5e3);
}

double EmitterSpectrum::at(double hz) const {
    // The centre, hz = 0, falls at x = 1024.5, the middle of bin 1024. Between bin edges the power
    // is interpolated linearly; outside the curve it is 0 or the total.
    const double x = hz / binHz_ + kPoints / 2 + 0.5;
    if (x <= 0)
        return 0;
    if (x >= kPoints)
        return cum_.back();
    const int k = static_cast<int>(x);
    return cum_[k] + (x - k) * (cum_[k + 1] - cum_[k]);
}

double EmitterSpectrum::share(double loHz, double hiHz) const { return hiHz > loHz ? at(hiHz) - at(loHz) : 0.0; }

double EmitterSpectrum::widthHz(double db, double resolutionHz) const {
    // Slides a window of resolutionHz in eighths of its width, but no finer than a bin, where the
    // curve holds no more detail.
    const double step = std::max(binHz_, resolutionHz / 8);
    std::vector<double> d;
    for (double f = lowHz_; f <= highHz_; f += step)
        d.push_back(share(f - resolutionHz / 2, f + resolutionHz / 2));
    if (d.empty())
        return 0;
    const double floor = *std::max_element(d.begin(), d.end()) * std::pow(10.0, -db / 10);
    const auto first = std::find_if(d.begin(), d.end(), [&](double v) { return v >= floor; });
    const auto last = std::find_if(d.rbegin(), d.rend(), [&](double v) { return v >= floor; });
    // d.rend() - last - 1 turns the reverse iterator into a forward index. With windows 3 to 10
    // passing at 312.5 kHz resolution and a step of 39.0625 kHz, the width is 7 steps plus one
    // window, 585.9375 kHz.
    return (double(d.rend() - last - 1) - double(first - d.begin())) * step + resolutionHz;
}

}  // namespace platform
