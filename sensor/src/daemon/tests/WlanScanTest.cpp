// 802.11 scanning as a client sees it: the real daemon on the simulated card, whose scene's
// access points the simulated Wi-Fi adapter reports, a master session over loopback.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// A ProtoMonitor body (after the 4-byte header): the frequency list right after it, at offset 18.
Bytes monitorBody(uint16_t intervalS, uint8_t flags, uint16_t scanS, uint8_t getS, const std::vector<uint16_t>& freqs)
{
    Bytes b(14, 0);
    b[0] = static_cast<uint8_t>(intervalS >> 8);
    b[1] = static_cast<uint8_t>(intervalS);
    b[2] = flags;
    b[6] = static_cast<uint8_t>(scanS >> 8);
    b[7] = static_cast<uint8_t>(scanS);
    b[8] = getS;
    b[11] = static_cast<uint8_t>(freqs.size());
    b[13] = 18;
    for (uint16_t f : freqs) {
        b.push_back(static_cast<uint8_t>(f >> 8));
        b.push_back(static_cast<uint8_t>(f));
    }
    return b;
}

std::string ssidOf(const Bytes& r) { return std::string(r.begin() + 6, r.begin() + 6 + r[5]); }

class WlanScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        unsetenv("KESTRANE_SCENE");  // the default scene
        unsetenv("KESTRANE_WLAN");   // the scene's adapter goes with the simulated card
    }
    void TearDown() override
    {
        daemon.stop();
    }
    L2MonitorClient daemon;
};

TEST_F(WlanScan, AClientSeesTheScenesAccessPointsSummariesAndChannels)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    ASSERT_TRUE(daemon.send(0x4001, monitorBody(2, 0xE0, 6, 1, {2412, 2437, 2462, 5180})));
    Bytes reply = daemon.next(0x4101);
    ASSERT_GE(reply.size(), 10u);
    EXPECT_EQ(0, recStatus(reply));
    EXPECT_EQ(4, reply[7]);

    // The default scene's four access points, with their names, channels, levels and security.
    struct Ap {
        uint16_t channel;
        int rssi;
        uint8_t privacy;
    };
    const std::map<std::string, Ap> expected = {{"Harbour-Office", {2412, -48, 4}},
                                                {"Harbour-Guest", {2437, -58, 0}},
                                                {"Lab Printer", {2462, -63, 4}},
                                                {"Harbour-5G", {5180, -60, 4}}};
    std::map<std::string, Bytes> seen;
    while (seen.size() < expected.size()) {
        Bytes r = daemon.next(0x4202, 15000);
        ASSERT_EQ(60u, r.size()) << "BSS records so far: " << seen.size();
        seen[ssidOf(r)] = r;
    }
    for (const auto& [name, ap] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(1u, seen.count(name));
        const Bytes& r = seen[name];
        EXPECT_EQ(1 | ap.privacy, r[4]);
        EXPECT_EQ(ap.channel, nsi_Get16(r.data() + 44));
        EXPECT_EQ(ap.rssi, static_cast<int8_t>(r[46]));
    }

    // The channels the adapter sees.
    Bytes nic = daemon.next(0x4204, 15000);
    ASSERT_EQ(8u + 2 * 4, nic.size());
    EXPECT_EQ(2412, nsi_Get16(nic.data() + 8));
    EXPECT_EQ(5180, nsi_Get16(nic.data() + 14));

    // Two summaries: four station records each, the last with the negated sequence number.
    for (int32_t seq = 1; seq <= 2; ++seq) {
        std::vector<Bytes> sta;
        while (sta.empty() || static_cast<int32_t>(l2Get32(sta.back(), 4)) > 0) {
            Bytes r = daemon.next(0x4203, 15000);
            ASSERT_EQ(44u, r.size()) << "summary " << seq;
            sta.push_back(r);
        }
        EXPECT_EQ(4u, sta.size());
        EXPECT_EQ(-seq, static_cast<int32_t>(l2Get32(sta.back(), 4)));
    }

    // The list and the scanner's status.
    ASSERT_TRUE(daemon.send(0x4005, {}));
    Bytes list = daemon.next(0x4105);
    ASSERT_EQ(12u + 4 * 60, list.size());
    EXPECT_EQ(4, list[7]);
    ASSERT_TRUE(daemon.send(0x4000, {}));
    Bytes info = daemon.next(0x4100);
    ASSERT_GE(info.size(), 26u + 2 * 42);
    EXPECT_EQ(42, info[6]);
    EXPECT_EQ(4, info[16]);
    EXPECT_EQ(1, info[17]);
}

}  // namespace
