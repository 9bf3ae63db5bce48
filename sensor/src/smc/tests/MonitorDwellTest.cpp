// A master's MonitorBand at dwells from 0 to 1000 us, with classification, over the default scene
// and over a busy one: each is served or refused with a status, and the daemon still answers a
// Poll after its dwells have run.

#include "sensor/src/smc/tests/BusyScene.h"
#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr uint32_t kCentre = 2462000, kSpan = 83500;

class MonitorDwell : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // A loaded test machine may stall the daemon's threads for seconds: its task watchdog only logs.
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        if (GetParam()) {
            scene_ = "/tmp/monitor_dwell_" + std::to_string(::getpid()) + ".scene";
            std::ofstream(scene_) << busySceneText();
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
