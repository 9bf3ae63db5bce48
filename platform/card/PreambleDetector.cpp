#include "platform/card/PreambleDetector.h"

#include "platform/card/IqWaveform.h"
#include "platform/card/OfdmWaveform.h"
#include "platform/card/SceneRandom.h"
#include "platform/card/WaveformFactory.h"

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace platform {

namespace {

// Low-pass taps for the channel (Hamming-windowed sinc, cut at 10 MHz of 40 MHz).
const std::vector<double>& channelTaps() {
    static const std::vector<double> taps = [] {
        constexpr int n = 31;
        std::vector<double> t(n);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            const double x = k - (n - 1) / 2.0;
            const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x / 2) / (M_PI * x / 2);
            t[k] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * k / (n - 1)));
            sum += t[k];
        }
        for (double& v : t)
            v /= sum;
        return t;
    }();
    return taps;
}

}  // namespace

bool PreambleDetector::detects(const SceneEmitter& e, double freqHz, double powerDbm, double centreHz, double noiseDbmPerHz, uint64_t seed) {
    // What decides it: the waveform, where it sits in the channel and how far it stands over the
    // noise. Kept, as the same transmitters start packets dwell after dwell.
    using Key = std::tuple<int, int, double, long, long>;
    const Key key{int(e.kind), int(e.modulation), e.bandwidthHz, std::lround((freqHz - centreHz) / 10e3),
                  std::lround((powerDbm - noiseDbmPerHz) * 2)};
    static std::mutex mutex;
    static std::map<Key, bool> kept;
    {
        std::lock_guard lock(mutex);
        if (auto it = kept.find(key); it != kept.end())
            return it->second;
    }
    const bool found = search(e, freqHz, powerDbm, centreHz, noiseDbmPerHz, seed);
    std::lock_guard lock(mutex);
    if (kept.size() >= 4096)
        kept.clear();
    kept.emplace(key, found);
    return found;
}

bool PreambleDetector::search(const SceneEmitter& e, double freqHz, double powerDbm, double centreHz, double noiseDbmPerHz, uint64_t seed) {
    constexpr int kLag = 16, kWindow = 64;  // at 20 MHz
    const std::vector<double>& taps = channelTaps();
    const int taps0 = static_cast<int>(taps.size());
    const int n = static_cast<int>(kLooksS * kRateHz) + 2 * (kWindow + kLag) + taps0;
    std::vector<double> i(n), q(n);
    // The noise floor over what the radio samples, then the transmission from its start.
    SceneRandom noise(seed);
    const double noiseRms = std::sqrt(std::pow(10.0, noiseDbmPerHz / 10.0) * kRateHz / 2);
    noise.normals(i.data(), static_cast<uint32_t>(n), noiseRms);
    noise.normals(q.data(), static_cast<uint32_t>(n), noiseRms);
    std::unique_ptr<IqWaveform> wave = WaveformFactory::forEmitter(e, kRateHz, seed ^ 0x9E3779B97F4A7C15ull);
    wave->startRun(0);
    wave->add(i.data(), q.data(), 0, static_cast<uint32_t>(n), 0, freqHz - centreHz, std::sqrt(std::pow(10.0, powerDbm / 10.0)));
    // Filtered to the channel and taken at 20 MHz.
    std::vector<std::complex<double>> r;
    for (int k = 0; k + taps0 <= n; k += 2) {
        std::complex<double> s = 0;
        for (int t = 0; t < taps0; ++t)
            s += taps[t] * std::complex<double>(i[k + t], q[k + t]);
        r.push_back(s);
    }
    // One 0.8 us period of the short training field at the channel's centre.
    static const std::vector<std::complex<double>> stf = [] {
        std::vector<std::complex<double>> v(kLag);
        const std::vector<std::complex<double>>& values = OfdmWaveform::shortTraining();
        for (int k = 0; k < kLag; ++k)
            for (int c = -26; c <= 26; ++c)
                v[k] += values[c + 26] * std::polar(1.0, 2 * M_PI * c * OfdmWaveform::kSpacingHz * k / (kRateHz / 2));
        return v;
    }();
    double stfPower = 0;
    for (const std::complex<double>& v : stf)
        stfPower += std::norm(v);
    const int m = static_cast<int>(r.size());
    for (int p = 0; p + kWindow + kLag <= m && p <= static_cast<int>(kLooksS * kRateHz / 2); p += 4) {
        std::complex<double> repeat = 0;
        double power = 0;
        for (int k = p; k < p + kWindow; ++k) {
            repeat += r[k] * std::conj(r[k + kLag]);
            power += std::norm(r[k + kLag]);
        }
        if (power <= 0 || std::abs(repeat) < kRepeat * power)
            continue;
        // Repeating: is it the training field? Its offset taken out (the phase a period turns it
        // by), it must match the field's own period at some alignment.
        const double turn = -std::arg(repeat) / kLag;
        std::complex<double> folded[kLag] = {};
        double own = 0;
        for (int k = 0; k < kWindow; ++k) {
            const std::complex<double> v = r[p + k] * std::polar(1.0, -turn * k);
            folded[k % kLag] += v;
            own += std::norm(v);
        }
        for (int d = 0; d < kLag; ++d) {
            std::complex<double> match = 0;
            for (int k = 0; k < kLag; ++k)
                match += folded[k] * std::conj(stf[(k + d) % kLag]);
            if (std::abs(match) >= kMatch * std::sqrt(own * stfPower * (kWindow / kLag)))
                return true;
        }
    }
    return false;
}

}  // namespace platform
