// Records the card lost for want of a data buffer reach the operator: an overrun the card is made
// to have (its test hook) shows in the engine's next statistics line, which counts the period's
// overruns and those since the start, and in the platform answer the console's sensor
// information is made from.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

TEST(OverrunReport, AnInducedOverrunShowsInTheStatisticsLineAndThePlatformAnswer)
{
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    setenv("KESTRANE_CARD_OVERRUN", "2@40", 1);  // the pulse records' buffer, after 40 dwells
    L2MonitorClient daemon;
    const bool started = daemon.start(TARNWICK2_PATH);
    unsetenv("KESTRANE_CARD_OVERRUN");
    ASSERT_TRUE(started) << daemon.error();
    Bytes band = L2MonitorClient::monitorBand(1, 2442000, 84000, 20000, 100000, 2000000);
    band[29] = 0;  // classification on: the pulse detector's records flow
    ASSERT_TRUE(daemon.send(0x2011, band));
    ASSERT_EQ(0, recStatus(daemon.next(0x2111)));
    // The statistics line comes once a minute of chip time; a loaded machine stretches that.
    const std::regex line("Overruns=([0-9]+)/([0-9]+);");
    int total = -1;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
         total <= 0 && std::chrono::steady_clock::now() < end;) {
        daemon.drain(2000);
        const std::string logs = daemon.logs(1 << 20);
        for (std::sregex_iterator it(logs.begin(), logs.end(), line), stop; it != stop; ++it)
            total = std::max(total, std::stoi((*it)[2]));
    }
    EXPECT_EQ(1, total) << daemon.logs();
    EXPECT_NE(daemon.logs(1 << 20).find("data buffer 2 overran"), std::string::npos);

    ASSERT_TRUE(daemon.send(0x1017, {}));
    const Bytes platform = daemon.next(0x1117);
    ASSERT_GE(platform.size(), 80u);
    EXPECT_EQ(1u, nsi_Get32(platform.data() + 64));
}

}  // namespace
