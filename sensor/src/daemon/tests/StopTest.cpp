// A stop signal while the daemon serves a master that monitors a band: the daemon leaves its loop,
// ends its parts in the reverse order of their making and its kernel, and returns from main with
// status 0. In a build with the leak checker the heap is checked then, and a leak or a fault in an
// end changes the status.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// A daemon starved of its processor runs its tasks late: on a loaded 2-core machine a record may
// take tens of seconds to come.
constexpr int kDataWaitMs = 120000;

class DaemonStop : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { daemon.stop(); }
    L2MonitorClient daemon;
};

TEST_P(DaemonStop, EndsItsPartsAndReturnsZero)
{
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    // The engine dwells and the NSI server sends spectra to the session when the signal comes.
    ASSERT_TRUE(daemon.send(0x2011, L2MonitorClient::monitorBand(11, 2442000, 84000, 20000, 100000, 2000000)));
    Bytes r = daemon.next(0x2111);
    ASSERT_FALSE(r.empty());
    ASSERT_EQ(0, recStatus(r));
    ASSERT_TRUE(daemon.send(0x2013, L2MonitorClient::hwFft(11, 12, 2442000, 84000, 4, 1)));
    ASSERT_FALSE(daemon.next(0x2213, kDataWaitMs).empty()) << daemon.logs();

    const auto ended = daemon.terminate(GetParam(), std::chrono::seconds(120));
    ASSERT_TRUE(ended) << "still running\n" << daemon.logs();
    EXPECT_TRUE(ended->exited) << "signal " << ended->code << "\n" << daemon.logs();
    EXPECT_EQ(0, ended->code) << daemon.logs();
    const std::string log = daemon.logs();
    EXPECT_NE(log.find("Exiting - signal " + std::to_string(GetParam())), std::string::npos) << log;
    // The end was the orderly one, not the bound on it.
    EXPECT_EQ(log.find("Stop: the parts did not end"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGTERM ? "Term" : "Int"; });

} // namespace
