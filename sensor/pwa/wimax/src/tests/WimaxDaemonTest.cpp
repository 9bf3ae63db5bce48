// The daemon as a client sees it: an OFDM base station sending its downlink sub-frame every 5 ms
// comes up over NSI as a WiMAX device of the mobile profile (10 MHz channel) and of the fixed one (3.5 MHz).

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

namespace {

using WimaxDaemonTest = ClassDaemonFixture;

TEST_F(WimaxDaemonTest, AMobileProfileBaseStationComesUp)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 12\nnoise -166\nemitter wimax name=bs freq=2441 bw=9200 power=-52 duty=45 period=5000\n", 2440000, 36,
                        &cf))
        << "no WiMAX (mobile) transmitter came up";
    EXPECT_NEAR(cf, 2441000, 1500);
}

TEST_F(WimaxDaemonTest, AFixedProfileBaseStationComesUp)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor("seed 13\nnoise -166\nemitter wimax name=bs freq=2438 bw=3500 power=-50 duty=45 period=5000\n", 2440000, 37,
                        &cf))
        << "no WiMAX (fixed) transmitter came up";
    EXPECT_NEAR(cf, 2438000, 1000);
}

}  // namespace
