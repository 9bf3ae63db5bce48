// The daemon as a client sees it: a radar of the scene on a DFS channel comes Up over NSI as a
// device of template 33 with the DFS-band bit, and a scene of 802.11 and a microwave oven alone
// brings none.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct TlvRecord {
    uint32_t instId = 0;
    uint32_t tmpl = 0;
    uint8_t code = 0;
    std::map<uint8_t, Bytes> tlv;
};

// Every device-event record of a 0x221E message.
std::vector<TlvRecord> events(const Bytes& m)
{
    std::vector<TlvRecord> out;
    size_t off = 0;
    while (off + 22 <= m.size()) {
        const size_t len = size_t(m[off]) << 8 | m[off + 1];
        if (len < 22 || off + len > m.size())
            break;
        TlvRecord r;
        r.instId = l2Get32(Bytes(m.begin() + off, m.begin() + off + len), 4);
        r.tmpl = l2Get32(Bytes(m.begin() + off, m.begin() + off + len), 16);
        r.code = m[off + 20];
        for (size_t t = off + 22; t + 2 <= off + len;) {
            const uint8_t tag = m[t], n = m[t + 1];
            if (t + 2 + n > off + len)
                break;
            r.tlv[tag] = Bytes(m.begin() + t + 2, m.begin() + t + 2 + n);
            t += 2 + n;
        }
        out.push_back(r);
        off += (len + 3) & ~size_t(3);
    }
    return out;
}

// A band monitor with classification at 40 Msample/s.
Bytes classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t dwellUs)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, spanKhz, dwellUs, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    b[12] = 0;
    b[13] = 0;
    b[14] = 40000 >> 8;
    b[15] = 40000 & 0xFF;
    return b;
}

class RadarDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/radar-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        std::remove((dir_ + "/dfs.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    // Starts the daemon on the scene, sets 20 MHz channels 52 to 64 and monitors 5280-5320 MHz.
    void monitor(const std::string& scene)
    {
        const std::string path = dir_ + "/dfs.scene";
        std::ofstream(path) << scene;
        setenv("KESTRANE_SCENE", path.c_str(), 1);
        ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
        ASSERT_TRUE(daemon.send(0x2025, L2MonitorClient::setChannels(5260000, 20000, 4, 20000, -90, -60)));
        ASSERT_FALSE(daemon.next(0x2125).empty());
        ASSERT_TRUE(daemon.send(0x2011, classifyBand(31, 5300000, 40000, 25000)));
        ASSERT_FALSE(daemon.next(0x2111).empty());
    }
    // The first Up of template 33 within the time, or an empty record.
    TlvRecord radarUp(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Bytes m = daemon.next(0x221E, 2000);
            for (const TlvRecord& e : events(m))
                if (e.tmpl == 33 && e.code == 0)
                    return e;
        }
        return {};
    }
    // A radar of the scene comes Up as a DFS device with the DFS-band bit, naming the channel
    // of the bit in the channel bitmap (channels 52, 56, 60 and 64 as bits 0x01 to 0x08).
    void expectRadarUp(const std::string& scene, uint8_t channelBit)
    {
        monitor(scene);
        const TlvRecord up = radarUp(90);
        ASSERT_EQ(up.tmpl, 33u) << "no radar came up";
        ASSERT_TRUE(up.tlv.count(21));
        EXPECT_EQ(up.tlv.at(21), (Bytes{0x10, 0x01}));
        ASSERT_TRUE(up.tlv.count(7));
        EXPECT_TRUE(up.tlv.at(7)[0] & channelBit);
    }
    L2MonitorClient daemon;
    std::string dir_;
};

TEST_F(RadarDaemonTest, ARadarOnADfsChannelComesUpWithTheDfsBandBit)
{
    expectRadarUp("seed 5\nnoise -166\nemitter radar name=dfs freq=5300 power=-55 pw=1 period=1000 offset=130\n", 0x04);
}

// Radars as a sensor meets them: a few decibels over the noise of a 40 MHz dwell at the
// antenna, with constant or staggered intervals.
TEST_F(RadarDaemonTest, AWeakRadarComesUp)
{
    expectRadarUp("seed 7\nnoise -166\nemitter radar name=faint freq=5301 power=-66 pw=1 period=1100 offset=60\n", 0x04);
}

TEST_F(RadarDaemonTest, AStaggeredRadarComesUp)
{
    expectRadarUp("seed 8\nnoise -166\nemitter radar name=stagger freq=5282 power=-64 pw=2 pri=1000,1250,1400 offset=40\n",
                  0x02);
}

TEST_F(RadarDaemonTest, AWeakLongPulseChirpRadarComesUp)
{
    // Pairs of 80 us pulses chirping 15 MHz, 1.5 ms apart, every 30 ms.
    expectRadarUp("seed 9\nnoise -166\nemitter radar name=chirp freq=5300 power=-67 pw=80 sweep=15 pri=1500,28500 offset=400\n",
                  0x04);
}

TEST_F(RadarDaemonTest, WifiAndAnOvenAloneAreNoRadar)
{
    monitor("seed 5\nnoise -166\n"
            "emitter wifi name=ap52 freq=5260 bw=18000 power=-50 duty=30 period=1024\n"
            "emitter wifi name=ap60 freq=5300 bw=18000 power=-58 duty=5 period=2048 offset=300\n"
            "emitter microwave name=oven freq=5320 bw=12000 power=-45 duty=50 period=20000\n");
    const TlvRecord up = radarUp(20);
    EXPECT_NE(up.tmpl, 33u) << "a radar false alarm";
}

}  // namespace
