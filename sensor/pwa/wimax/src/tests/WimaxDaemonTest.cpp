// The daemon as a client sees it: an OFDM base station sending its downlink sub-frame every 5 ms
// comes up over NSI as a WiMAX device of the mobile profile (10 MHz channel) and of the fixed one (3.5 MHz),
// and so does a subscriber station heard alone, by its uplink bursts.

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

// A subscriber station whose base station is out of reach: its uplink bursts (after the
// downlink's part of the 5 ms frame) are all the card receives of the network.
struct UplinkCase {
    const char* scene;
    uint32_t tmpl, cfKhz;
};
class WimaxUplinkDaemonTest : public ClassDaemonFixture, public ::testing::WithParamInterface<UplinkCase> {};

TEST_P(WimaxUplinkDaemonTest, ASubscriberStationHeardAloneComesUpByItsUplinkBursts)
{
    uint32_t cf = 0;
    EXPECT_TRUE(waitFor(GetParam().scene, 2440000, GetParam().tmpl, &cf)) << "no WiMAX transmitter came up";
    EXPECT_NEAR(cf, GetParam().cfKhz, 1500);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, WimaxUplinkDaemonTest,
    ::testing::Values(
        UplinkCase{"seed 14\nnoise -166\nemitter wimax name=ss freq=2441 bw=9200 power=-52 duty=30 period=5000 offset=2700 link=up\n", 36, 2441000},
        UplinkCase{"seed 15\nnoise -166\nemitter wimax name=ss freq=2438 bw=3500 power=-50 duty=30 period=5000 offset=2700 link=up\n", 37, 2438000}));

}  // namespace
