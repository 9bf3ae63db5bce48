// The daemon as a client sees it: a microwave oven, a continuous carrier, an analog video sender
// and a periodic beacon of the scene come up over NSI as device events of their kinds (the
// beacon through the GPFF classifier, with its period).

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Event {
    uint32_t instId = 0;
    uint32_t tmpl = 0;
    uint8_t code = 0;
    uint32_t cfKhz = 0;
    uint32_t periodUs = 0;
};

// Every device-event record of a 0x221E message.
std::vector<Event> events(const Bytes& m)
{
    std::vector<Event> out;
    size_t off = 0;
    while (off + 22 <= m.size()) {
        const size_t len = size_t(m[off]) << 8 | m[off + 1];
        if (len < 22 || off + len > m.size())
            break;
        const Bytes rec(m.begin() + off, m.begin() + off + len);
        Event e;
        e.instId = l2Get32(rec, 4);
        e.tmpl = l2Get32(rec, 16);
        e.code = rec[20];
        for (size_t t = 22; t + 2 <= len && t + 2 + rec[t + 1] <= len; t += 2 + rec[t + 1])
            if ((rec[t] == 0 || rec[t] == 15) && rec[t + 1] == 4)
                (rec[t] == 0 ? e.cfKhz : e.periodUs) = l2Get32(Bytes(rec.begin() + t + 2, rec.begin() + t + 6), 0);
        out.push_back(e);
        off += (len + 3) & ~size_t(3);
    }
    return out;
}

// One 20 MHz position with classification, 20 ms dwells.
Bytes classifyBand(uint32_t id, uint32_t centreKhz)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, 20000, 20000, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    b[12] = 0;
    b[13] = 0;
    b[14] = 20000 >> 8;
    b[15] = 20000 & 0xFF;
    return b;
}

class GcDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/gc-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        std::remove((dir_ + "/gc.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    // Starts the daemon on the scene and monitors around `centreKhz`; then waits (at most 90 s)
    // for an event of the template whose code is `code` (0 Up, 1 update); returns its CF.
    bool waitFor(const std::string& scene, uint32_t centreKhz, uint32_t tmpl, uint32_t* cf, uint32_t* periodUs = nullptr)
    {
        return waitFor(scene, classifyBand(23, centreKhz), tmpl, cf, periodUs);
    }
    bool waitFor(const std::string& scene, const Bytes& monitor, uint32_t tmpl, uint32_t* cf, uint32_t* periodUs = nullptr)
    {
        const std::string path = dir_ + "/gc.scene";
        std::ofstream(path) << scene;
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        setenv("KESTRANE_SCENE", path.c_str(), 1);
        if (!daemon.start(TARNWICK2_PATH)) {
            ADD_FAILURE() << daemon.error();
            return false;
        }
        if (!daemon.send(0x2011, monitor) || daemon.next(0x2111).empty()) {
            ADD_FAILURE() << "the monitor was refused";
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < end) {
            for (const Event& e : events(daemon.next(0x221E, 5000)))
                if (e.tmpl == tmpl && e.code <= 1) {
                    *cf = e.cfKhz;
                    if (periodUs)
                        *periodUs = e.periodUs;
                    return true;
                }
        }
        return false;
    }
    L2MonitorClient daemon;
    std::string dir_;
};

TEST_F(GcDaemonTest, AMicrowaveOvenComesUp)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 3\nnoise -166\nemitter microwave name=oven freq=2452 bw=12000 power=-45 duty=45 period=16667\n", 2450000,
                        8, &cf))
        << "no oven came up";
    EXPECT_NEAR(cf, 2452000, 6000);
}

TEST_F(GcDaemonTest, AContinuousCarrierComesUpAsAWaveform)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 4\nnoise -166\nemitter tone name=cw freq=2443 power=-50\n", 2440000, 25, &cf)) << "no waveform came up";
    EXPECT_NEAR(cf, 2443000, 300);
}

TEST_F(GcDaemonTest, AnAnalogVideoSenderBecomesVideo)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 5\nnoise -166\nemitter video name=camera freq=2441 bw=6000 power=-50 mod=fm line=63.5556\n", 2440000, 27, &cf))
        << "no video sender came up";
    EXPECT_NEAR(cf, 2441000, 1500);
}

// The sweep's positions cut this sender at a window edge in every dwell (2.4 GHz in six positions
// of 20 MHz sampling): only demanded dwells that put a window edge beyond it see it whole, so
// only they can test its line period.
TEST_F(GcDaemonTest, AVideoSenderCutByEveryPositionBecomesVideoThroughDemandedDwells)
{
    Bytes band = L2MonitorClient::monitorBand(23, 2441000, 84000, 20000, 100000, 2000000);
    band[29] = 0x80 | 0x10;  // classification on, demand-driven
    band[14] = 20000 >> 8;
    band[15] = 20000 & 0xFF;
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 8\nnoise -166\nemitter video name=camera freq=2414 bw=6000 power=-55 mod=fm line=64\n", band, 27, &cf))
        << "no video sender came up";
    EXPECT_NEAR(cf, 2414000, 1500);
}

TEST_F(GcDaemonTest, APeriodicBeaconComesUpAsGpffWithItsPeriod)
{
    uint32_t cf = 0, period = 0;
    EXPECT_TRUE(waitFor("seed 6\nnoise -166\nemitter burst name=beacon freq=2436 bw=1000 power=-55 duty=16 period=2500\n", 2440000, 18,
                        &cf, &period))
        << "no periodic transmitter came up";
    EXPECT_NEAR(cf, 2436000, 500);
    EXPECT_EQ(period, 2500u);
}

}  // namespace
