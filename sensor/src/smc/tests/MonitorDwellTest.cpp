// A master's MonitorBand at dwells from 0 to 1000 us, with classification, over the default scene
// and over a busy one: each is served or refused with a status, and the daemon still answers a
// Poll after its dwells have run.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr uint32_t kCentre = 2462000, kSpan = 83500;

// Forty emitters over the 2.4 GHz band: access points on every channel, hoppers, sensors,
// cordless phones, ovens, cameras and carriers.
std::string busyScene()
{
    std::string s = "seed 7\nnoise -166\n";
    char line[256];
    for (int k = 0; k < 11; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter wifi name=ap%d freq=%d bw=18000 power=%d duty=%d period=%d offset=%d ssid=Net%d "
                      "bssid=02:4b:00:00:03:%02x channel=%d\n",
                      k, 2412 + 5 * k, -45 - 2 * k, 10 + 3 * k, 2048 + 512 * k, 100 * k, k, k, k + 1);
        s += line;
    }
    for (int k = 0; k < 8; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter bluetooth name=bt%d freq=2402 bw=1000 power=%d duty=%d period=625 hops=2402:1:79 lap=5c3a%02x\n",
                      k, -50 - 2 * k, 30 + 5 * k, k);
        s += line;
    }
    for (int k = 0; k < 6; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter zigbee name=zb%d freq=%d bw=2000 power=%d duty=%d period=%d offset=%d addr=4f%02x\n", k,
                      2405 + 15 * k, -55 - k, 3 + k, 20000 + 5000 * k, 700 * k, k);
        s += line;
    }
    for (int k = 0; k < 5; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter dect name=dect%d freq=%.1f bw=1728 power=%d duty=7.29 period=10000 offset=%d addr=3a5c0f1e%02x\n",
                      k, 2401.5 + 17.0 * k, -52 - k, 900 * k, k);
        s += line;
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(line, sizeof line, "emitter microwave name=oven%d freq=%d bw=12000 power=%d duty=50 period=20000\n", k,
                      2440 + 10 * k, -40 - 5 * k);
        s += line;
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(line, sizeof line, "emitter video name=cam%d freq=%d bw=16000 power=%d mod=fm\n", k, 2414 + 28 * k,
                      -55 - 3 * k);
        s += line;
    }
    for (int k = 0; k < 4; ++k) {
        std::snprintf(line, sizeof line,
                      "emitter controller name=pad%d freq=%d bw=850 power=%d duty=8 period=4000 offset=%d hops=%d:4:10\n", k,
                      2404 + 2 * k, -57 - k, 500 * k, 2404 + 2 * k);
        s += line;
    }
    return s;
}

class MonitorDwell : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // A loaded test machine may stall the daemon's threads for seconds: its task watchdog only logs.
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        if (GetParam()) {
            scene_ = "/tmp/monitor_dwell_" + std::to_string(::getpid()) + ".scene";
            std::ofstream(scene_) << busyScene();
            setenv("KESTRANE_SCENE", scene_.c_str(), 1);
        }
    }
    void TearDown() override
    {
        daemon.stop();
        unsetenv("KESTRANE_SCENE");
        if (!scene_.empty())
            std::remove(scene_.c_str());
    }
    L2MonitorClient daemon;
    std::string scene_;
};

TEST_P(MonitorDwell, EveryDwellIsServedOrRefusedAndTheDaemonStaysUp)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    const uint32_t dwells[] = {0, 1, 50, 100, 205, 250, 438, 600, 999, 1000};
    uint32_t id = 1;
    for (uint32_t us : dwells) {
        SCOPED_TRACE("dwell " + std::to_string(us) + " us");
        Bytes body = L2MonitorClient::monitorBand(id, kCentre, kSpan, us, 100000, 2000000);
        body[29] = 0;  // reference level and classification on
        ASSERT_TRUE(daemon.send(0x2011, body));
        const Bytes r = daemon.next(0x2111);
        ASSERT_EQ(28u, r.size()) << daemon.logs();
        const uint16_t status = recStatus(r);
        if (status == 0) {
            EXPECT_EQ(id, l2Get32(r, 8));
            EXPECT_GT(l2Get32(r, 20), 0u);  // the dwell granted
            // Its dwells run, their pulses are detected and classified.
            daemon.drain(2500);
        }
        ASSERT_TRUE(daemon.send(0x0000, {}));
        EXPECT_EQ(48u, daemon.next(0x0100, 30000).size()) << "status " << status << "\n" << daemon.logs();
        if (status == 0) {
            Bytes close(4);
            close[3] = static_cast<uint8_t>(id);
            ASSERT_TRUE(daemon.send(0x2012, close));
        }
        ++id;
    }
    ASSERT_TRUE(daemon.send(0x0000, {}));
    EXPECT_EQ(48u, daemon.next(0x0100, 30000).size()) << daemon.logs();
    EXPECT_EQ(daemon.logs().find("FatalError"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Scenes, MonitorDwell, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Busy" : "Default"; });

}  // namespace
