// The 802.11 OFDM packet: its training fields against the standard's time-domain values, the
// 40 MHz copy pair, and the packet as the renderer places it in a dwell.

#include "platform/card/OfdmWaveform.h"
#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace platform {
namespace {

using cplx = std::complex<double>;

// The standard's 20 Msample/s training samples are the 64-point inverse transform over 64; our
// fields have unit mean power over the 52 subcarriers, so they differ by sqrt(52) / 64.
cplx standardScale(cplx v) { return v * std::sqrt(52.0) / 64.0; }

TEST(OfdmWaveform, TrainingFieldsMatchTheStandardsTimeDomainValues)
{
    OfdmWaveform w(20e6, 20e6, 1);
    w.startRun(0);
    const double T = 1 / 20e6;
    // The short field: 16-sample period.
    const struct {
        int n;
        double re, im;
    } stf[] = {{0, 0.046, 0.046}, {1, -0.132, 0.002}, {2, -0.013, -0.079}, {3, 0.143, -0.013}, {4, 0.092, 0.000},
               {9, 0.002, -0.132}, {11, -0.013, 0.143}, {12, 0.000, 0.092}, {15, 0.002, -0.132}};
    for (const auto& s : stf)
        for (int period : {0, 3, 9}) {
            const cplx v = standardScale(w.baseband((s.n + 16 * period) * T));
            EXPECT_NEAR(v.real(), s.re, 0.0015) << s.n << " period " << period;
            EXPECT_NEAR(v.imag(), s.im, 0.0015) << s.n << " period " << period;
        }
    // The long field: guard of 32 samples (the symbol's second half), then two symbols.
    const struct {
        int n;
        double re, im;
    } ltf[] = {{32, -0.156, 0.000}, {33, 0.012, -0.098}, {34, 0.092, -0.106}, {35, -0.092, -0.115}, {36, -0.003, -0.054}};
    for (const auto& s : ltf)
        for (int at : {160 + s.n - 32, 160 + s.n + 32, 160 + s.n + 96}) {
            const cplx v = standardScale(w.baseband(at * T));
            EXPECT_NEAR(v.real(), s.re, 0.0015) << at;
            EXPECT_NEAR(v.imag(), s.im, 0.0015) << at;
        }
}

TEST(OfdmWaveform, FortyMegahertzSendsTheLegacyFieldsInBothHalves)
{
    OfdmWaveform w(40e6, 40e6, 7);
    w.startRun(0);
    // Over one long symbol (128 samples) the spectrum has the 20 MHz long field 10 MHz below
    // the centre and the same, turned by 90 degrees, 10 MHz above.
    std::vector<cplx> x(128);
    for (int n = 0; n < 128; ++n)
        x[n] = w.baseband(9.6e-6 + n / 40e6);  // the first symbol exactly
    auto bin = [&](int k) {
        cplx acc = 0;
        for (int n = 0; n < 128; ++n)
            acc += x[n] * std::polar(1.0, -2 * M_PI * k * n / 128.0);
        return acc;
    };
    const auto& ltf = OfdmWaveform::longTraining();
    const cplx unit = bin(1 - 32) / ltf[1 + 26];
    EXPECT_GT(std::abs(unit), 1.0);
    for (int k = -26; k <= 26; ++k) {
        const cplx lo = bin(k - 32), hi = bin(k + 32);
        if (k == 0) {
            EXPECT_LT(std::abs(lo), 1e-6);
            continue;
        }
        EXPECT_NEAR(std::abs(lo / ltf[k + 26] / unit - 1.0), 0, 1e-6) << k;
        EXPECT_NEAR(std::abs(hi / (cplx(0, 1) * lo) - 1.0), 0, 1e-6) << k;
    }
    EXPECT_LT(std::abs(bin(0)), 1e-6);
}

TEST(OfdmWaveform, TheRenderedPacketIsItsBasebandOnTheCarrier)
{
    // At 20 and 40 Msample/s the packet comes from per-symbol transforms; it must be the same
    // signal as the sum per sample (over the subcarriers the receiver passes), preamble and data
    // symbols alike, on every channel width, also where the channel lies off the dwell's centre
    // and reaches beyond half the sample rate from its own centre.
    struct Case {
        double width, fs, offsetHz;
    } cases[] = {{20e6, 20e6, 0},   {20e6, 40e6, 0},  {10e6, 20e6, 0},   {10e6, 40e6, 0}, {5e6, 20e6, 0},
                 {5e6, 40e6, 0},    {40e6, 40e6, 0},  {40e6, 40e6, 6e6}, {40e6, 20e6, 7e6}, {40e6, 20e6, -7e6},
                 {20e6, 20e6, -5e6}};
    for (const Case& c : cases) {
        OfdmWaveform w(c.fs, c.width, 3), ref(c.fs, c.width, 3);
        w.startRun(100);
        ref.startRun(100);
        const double slow = c.width < 15e6 ? 20e6 / c.width : 1;
        const double spacing = OfdmWaveform::kSpacingHz / slow;
        // (The transmitter's own offset, 20 kHz at most, moves no edge across a subcarrier here.)
        const int kLo = int(std::ceil((-0.45 * c.fs - c.offsetHz) / spacing)), kHi = int(std::floor((0.45 * c.fs - c.offsetHz) / spacing));
        const uint32_t n = uint32_t(60e-6 * slow * c.fs);
        std::vector<double> i(n, 0), q(n, 0);
        w.add(i.data(), q.data(), 0, n, 80, c.offsetHz, 1.0);
        for (uint32_t k = 0; k < n; k += 7) {
            const int64_t at = int64_t(80 + k) - 100;
            if (at % int64_t(0.8e-6 * slow * c.fs) == 0)
                continue;  // a field's first sample: the sum per sample rounds its time to either side
            const cplx want = at < 0 ? cplx(0) : ref.baseband(double(at) / c.fs, kLo, kHi);
            // The carrier turns the baseband; the magnitude is unchanged.
            EXPECT_NEAR(std::abs(cplx(i[k], q[k])), std::abs(want), 1e-9)
                << c.width << " " << c.fs << " " << c.offsetHz << " " << k;
        }
    }
}

TEST(OfdmWaveform, ANarrowChannelSendsTheTwentyMegahertzPacketOnASlowerClock)
{
    OfdmWaveform twenty(20e6, 20e6, 4);
    twenty.startRun(0);
    for (double width : {10e6, 5e6}) {
        OfdmWaveform narrow(20e6, width, 4);
        narrow.startRun(0);
        const double slow = 20e6 / width;
        // Short field, long field and the first data symbols, each at `slow` times the time.
        for (double t = 0.1e-6; t < 40e-6; t += 0.37e-6)
            EXPECT_NEAR(std::abs(narrow.baseband(t * slow) - twenty.baseband(t)), 0.0, 1e-9) << width << " " << t;
        // The short field repeats every 0.8 us x slow, not every 0.8 us.
        const cplx a = narrow.baseband(1e-6), b = narrow.baseband(1e-6 + 0.8e-6 * slow), c = narrow.baseband(1e-6 + 0.8e-6);
        EXPECT_NEAR(std::abs(a - b), 0.0, 1e-9) << width;
        EXPECT_GT(std::abs(a - c), 0.1 * std::abs(a)) << width;
    }
}

TEST(OfdmWaveform, RendersAtTheEmittersPowerOnlyWhileOn)
{
    Scene scene;
    scene.seed = 5;
    scene.noiseDbmPerHz = -200;
    SceneEmitter e;
    e.kind = SceneEmitter::Kind::Wifi;
    e.modulation = SceneEmitter::Modulation::Ofdm;
    e.frequencyHz = 2437e6;
    e.bandwidthHz = 18e6;
    e.powerDbm = -40;
    e.duty = 0.5;
    e.periodS = 400e-6;
    e.offsetS = 100e-6;
    e.contentionWindow = 0;  // strict timing: the windows below are before and within the on-time
    scene.emitters.push_back(e);
    SceneRenderer r(scene);
    SceneDwell d;
    d.centreHz = 2437e6;
    d.spanHz = 20e6;
    d.agcStepDb = r.agcStepDb(d);
    const std::vector<IqSample> iq = r.renderIq(d, 0, 8000);  // 400 us
    double off = 0, on = 0;
    for (int n = 0; n < 2000; ++n)
        off += double(iq[n].i) * iq[n].i + double(iq[n].q) * iq[n].q;
    for (int n = 2400; n < 5600; ++n)
        on += double(iq[n].i) * iq[n].i + double(iq[n].q) * iq[n].q;
    const double scale = 32767.0 / std::sqrt(std::pow(10.0, SceneRenderer::iqFullScaleDbm(d) / 10.0));
    const double want = std::pow(10.0, e.powerDbm / 10.0) * scale * scale;
    EXPECT_LT(off / 2000, 1.0);
    EXPECT_NEAR(on / 3200 / want, 1.0, 0.1);
}

}  // namespace
}  // namespace platform
