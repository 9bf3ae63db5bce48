// The daemon as a client sees it on the default scene: a master monitors the 2.4 GHz band over
// NSI and gets hardware-FFT spectra at the scene's levels and air-quality records at the
// requested interval.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kMonId = 11, kFftId = 12, kAqId = 13;
constexpr uint32_t kCentre = 2442000, kSpan = 84000;
// A daemon starved of its processor pauses its dwells (its overload guard) and runs its tasks
// late: on a loaded 2-core machine a sweep or record may take tens of seconds to come.
constexpr int kDataWaitMs = 120000;

// Time-averaged power of the scene in [lo, hi) Hz, in mW: each emitter at its duty, a hopper
// spread over its hops, over the noise floor.
double sceneMw(const platform::Scene& s, double lo, double hi)
{
    double mw = std::pow(10.0, s.noiseDbmPerHz / 10.0) * (hi - lo);
    for (const platform::SceneEmitter& e : s.emitters) {
        if (e.bandwidthHz <= 0)
            continue;
        const double p = std::pow(10.0, e.powerDbm / 10.0) * e.duty;
        const std::vector<double> centres = e.hopsHz.empty() ? std::vector<double>{e.frequencyHz} : e.hopsHz;
        for (double c : centres) {
            const double overlap = std::min(hi, c + e.bandwidthHz / 2) - std::max(lo, c - e.bandwidthHz / 2);
            if (overlap > 0)
                mw += p * overlap / e.bandwidthHz / centres.size();
        }
    }
    return mw;
}

class L2EndToEnd : public ::testing::Test {
protected:
    void TearDown() override
    {
        daemon.stop();
    }
    L2MonitorClient daemon;
};

TEST_F(L2EndToEnd, MonitoringTwoPointFourGigahertzShowsTheSceneAndRatesItsChannels)
{
    // A loaded test machine may stall the daemon's threads for seconds: its task watchdog only logs.
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    // Channels 1 to 13, then the band in 20 ms dwells: each averages whole cycles of every
    // emitter's bursts, the oven's 20 ms cycle included.
    ASSERT_TRUE(daemon.send(0x2025, L2MonitorClient::setChannels(2412000, 5000, 13, 20000, -90, -60)));
    Bytes r = daemon.next(0x2125);
    ASSERT_FALSE(r.empty());
    ASSERT_EQ(0, recStatus(r));
    ASSERT_TRUE(daemon.send(0x2011, L2MonitorClient::monitorBand(kMonId, kCentre, kSpan, 20000, 100000, 2000000)));
    r = daemon.next(0x2111);
    ASSERT_FALSE(r.empty());
    ASSERT_EQ(0, recStatus(r));
    ASSERT_TRUE(daemon.send(0x2013, L2MonitorClient::hwFft(kMonId, kFftId, kCentre, kSpan, 4, 1)));
    ASSERT_TRUE(daemon.send(0x2015, L2MonitorClient::airQuality(kMonId, kAqId, 0x1FF, 1, 1)));
    Bytes fr = daemon.next(0x2113);
    ASSERT_FALSE(fr.empty());
    ASSERT_EQ(0, recStatus(fr));
    const uint16_t bins = nsi_Get16(fr.data() + 6);
    const double centreKhz = l2Get32(fr, 12), spanKhz = l2Get32(fr, 16);
    ASSERT_GT(bins, 500);
    Bytes ar = daemon.next(0x2115);
    ASSERT_FALSE(ar.empty());
    ASSERT_EQ(0, recStatus(ar));
    ASSERT_EQ(16, ar[7]);

    // Sweeps of 12-bit average levels, averaged as linear power per bin. Twelve, so that one sweep
    // that caught a hopper on a neighbouring channel (or, on a starved machine, few frames of an
    // access point's bursts) cannot move a bin's mean by the tolerance: four once gave +2.2 dB.
    std::vector<double> mw(bins, 0.0);
    const int sweeps = 12;
    for (int k = 0; k < sweeps; ++k) {
        Bytes s = daemon.next(0x2213, kDataWaitMs);
        ASSERT_FALSE(s.empty()) << "sweep " << k;
        ASSERT_EQ(kFftId, l2Get32(s, 4));
        ASSERT_EQ(17u + bins + (bins + 1) / 2, s.size());
        for (int i = 0; i < bins; ++i) {
            const uint8_t* p = s.data() + 17 + (i / 2) * 3;
            int v = (i % 2 == 0) ? (p[0] << 4 | p[1] >> 4) : ((p[1] & 0x0F) << 8 | p[2]);
            if (v & 0x800)
                v -= 0x1000;
            mw[i] += std::pow(10.0, (v - 768) / 160.0);
        }
    }
    const platform::Scene scene = platform::SceneParser::load(platform::SceneParser::defaultScenePath());
    const double binKhz = spanKhz / bins;
    const double firstKhz = centreKhz - (bins - 1) / 2.0 * binKhz;
    auto check = [&](double freqMhz, const char* what) {
        const int i = static_cast<int>(std::lround((freqMhz * 1000 - firstKhz) / binKhz));
        ASSERT_GE(i, 0);
        ASSERT_LT(i, bins);
        const double f = (firstKhz + i * binKhz) * 1000;
        const double want = 10 * std::log10(sceneMw(scene, f - binKhz * 500, f + binKhz * 500));
        const double got = 10 * std::log10(mw[i] / sweeps);
        EXPECT_NEAR(got, want, 2.0) << what << " at " << freqMhz << " MHz";
    };
    // Half-megahertz points fall between the hopper's 1 MHz channels: four sweeps visit too few
    // hops for its time average, so bins it may hit would test chance, not the levels.
    for (double off : {-3.5, 0.5, 3.5}) {
        check(2412 + off, "Wi-Fi channel 1");
        check(2437 + off, "Wi-Fi channel 6");
        check(2452 + off, "microwave oven");
    }

    // Air quality: one record per 5 s period, each period at least 5 s long. How much longer is
    // not the daemon's to keep on a loaded machine: a period starts only once the one before last
    // has closed, which waits for its dwells held for their pulses, and a starved daemon's holds
    // and pulses run seconds late (the exact rule is tested in virtual time in L2AirQualityTest).
    uint64_t prevUs = 0;
    for (int k = 0; k < 3; ++k) {
        Bytes a = daemon.next(0x2215, kDataWaitMs);
        ASSERT_FALSE(a.empty()) << "record " << k;
        EXPECT_EQ(kAqId, l2Get32(a, 4));
        EXPECT_EQ(17, a[16]);
        const uint64_t us = l2Get64(a, 8);
        if (prevUs)
            EXPECT_GE(us - prevUs, 5000000u) << "record " << k;
        EXPECT_GT(us, prevUs) << "record " << k;
        prevUs = us;
    }
}

}  // namespace
