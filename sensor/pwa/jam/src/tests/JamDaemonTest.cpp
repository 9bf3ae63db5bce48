// The daemon as a client sees it: a carrier sweeping across 2.4 GHz comes Up over NSI as a
// jammer with its centre and power (its width in the PMAC), and so does a slow one 10 dB over the
// noise in its own bandwidth; a microwave oven, a hopper and a chirped radar bring none.

#include "sensor/pwa/class/src/tests/ClassDaemonFixture.h"

#include <gtest/gtest.h>

namespace {

using classDaemon::classifyBand;
using TlvRecord = classDaemon::Event;

class JamDaemonTest : public ClassDaemonFixture {
protected:
    void monitor(const std::string& scene)
    {
        ASSERT_TRUE(startOn(scene, classifyBand(41, 2440000, 80000, 20000, 20000)));
    }
    TlvRecord up(uint32_t tmpl, int seconds)
    {
        return waitEvent([&](const TlvRecord& e) { return e.tmpl == tmpl && e.code == 0; }, seconds, 2000);
    }
};

TEST_F(JamDaemonTest, ASweepingCarrierComesUpAsAJammer)
{
    monitor("seed 19\nnoise -166\nemitter jammer name=j freq=2440 power=-45 sweep=80 period=100\n");
    const TlvRecord j = up(19, 120);
    ASSERT_EQ(j.tmpl, 19u) << "no jammer came up";
    ASSERT_TRUE(j.tlv.count(0));  // its centre, within the sweep
    const uint32_t cf = l2Get32(j.tlv.at(0), 0);
    EXPECT_GE(cf, 2400000u);
    EXPECT_LE(cf, 2480000u);
    ASSERT_TRUE(j.tlv.count(14));
    EXPECT_EQ(j.tlv.at(14), Bytes{10});  // MOD
    // Its bandwidth is not reported, yet the PMAC carries it (in MHz): the dwell's span.
    ASSERT_TRUE(j.tlv.count(21));
    ASSERT_EQ(j.tlv.at(21).size(), 4u);
    EXPECT_GE(j.tlv.at(21)[3], 10);
    EXPECT_LE(j.tlv.at(21)[3], 45);
    // Its dwells show it as a pulse: the range it is reported over is theirs, from the first
    // dwell released after it went up (in the Up, or in an update that follows it at once
    // rather than at the Up's minute).
    const TlvRecord r = j.tlv.count(20) ? j : waitEvent([](const TlvRecord& e) { return e.tmpl == 19u && e.tlv.count(20); }, 30, 2000);
    ASSERT_TRUE(r.tlv.count(20)) << "no frequency range";
    const uint32_t lo = l2Get32(r.tlv.at(20), 0), hi = l2Get32(r.tlv.at(20), 4);
    EXPECT_GE(lo, 2380000u);
    EXPECT_LE(hi, 2500000u);
    EXPECT_LT(lo, hi);
}

// 80 MHz a millisecond: each pass through a dwell's band lasts 250 us, about 280 kHz wide at any
// moment, where the noise is -111.5 dBm.
TEST_F(JamDaemonTest, ASlowWeakSweepComesUpAsAJammer)
{
    monitor("seed 31\nnoise -166\nemitter jammer name=j freq=2440 power=-101.5 sweep=80 period=1000\n");
    const TlvRecord j = up(19, 60);
    ASSERT_EQ(j.tmpl, 19u) << "no jammer came up";
    ASSERT_TRUE(j.tlv.count(0));
    const uint32_t cf = l2Get32(j.tlv.at(0), 0);
    EXPECT_GE(cf, 2400000u);
    EXPECT_LE(cf, 2480000u);
}

TEST_F(JamDaemonTest, AnOvenAHopperAndAChirpedRadarAreNoJammer)
{
    monitor("seed 8\nnoise -166\n"
            "emitter microwave name=oven freq=2452 bw=12000 power=-38 duty=50 period=20000\n"
            "emitter bluetooth name=mouse freq=2402 bw=400 power=-60 duty=60 period=625 hops=2402:1:79\n"
            "emitter radar name=chirp freq=2440 power=-55 pw=70 sweep=10 pri=700\n");
    const std::set<uint32_t> seen = upsWithin(30, [](const std::set<uint32_t>& ups) { return ups.count(8) > 0; });
    EXPECT_FALSE(seen.count(19)) << "a jammer false alarm";
    EXPECT_TRUE(seen.count(8)) << "the oven did not come up: " << ::testing::PrintToString(seen);
}

}  // namespace
