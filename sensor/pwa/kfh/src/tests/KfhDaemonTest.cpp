// The daemon as a client sees it: the FSK and hopping devices of a scene come Up over NSI as
// device events of their kinds, with the network addresses their packets carry.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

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

// A band monitor with classification.
Bytes classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t dwellUs)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, spanKhz, dwellUs, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    // 20 Msample/s: 78 kHz bins, fine enough for the detector to measure a 1 Mbit/s GFSK
    // packet's width.
    b[12] = 0;
    b[13] = 0;
    b[14] = 20000 >> 8;
    b[15] = 20000 & 0xFF;
    return b;
}

class KfhDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kfh-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        std::remove((dir_ + "/bt.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    std::string writeScene(const std::string& text)
    {
        const std::string path = dir_ + "/bt.scene";
        std::ofstream(path) << text;
        return path;
    }
    // Starts the daemon on a scene and monitors a band with classification.
    void startOn(const std::string& scene, uint32_t centreKhz, uint32_t spanKhz)
    {
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        setenv("KESTRANE_SCENE", writeScene(scene).c_str(), 1);
        ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
        ASSERT_TRUE(daemon.send(0x2011, classifyBand(21, centreKhz, spanKhz, 20000)));
        ASSERT_FALSE(daemon.next(0x2111).empty());
    }
    // Waits for the first event of a template with a code (0 Up, 1 Update, 2 Down), of the
    // instance `instId` when non-zero; an empty record when none came in time.
    TlvRecord waitEvent(uint32_t tmpl, uint8_t code, int seconds, uint32_t instId = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Bytes m = daemon.next(0x221E, 5000);
            for (const TlvRecord& e : events(m))
                if (e.tmpl == tmpl && e.code == code && (instId == 0 || e.instId == instId))
                    return e;
        }
        return TlvRecord{};
    }
    TlvRecord waitUp(uint32_t tmpl, int seconds) { return waitEvent(tmpl, 0, seconds); }
    L2MonitorClient daemon;
    std::string dir_;
};

TEST_F(KfhDaemonTest, AZigbeeSensorComesUpWithItsShortAddress)
{
    startOn("seed 7\nnoise -166\n"
            "emitter zigbee name=sensor freq=2425 bw=1400 power=-62 duty=4 period=50000 offset=7000 addr=4f21\n",
            2425000, 20000);
    const TlvRecord up = waitUp(28, 60);
    ASSERT_EQ(up.tmpl, 28u) << "no ZigBee device came up";
    ASSERT_TRUE(up.tlv.count(8));
    EXPECT_EQ(up.tlv.at(8), (Bytes{0x21, 0x4F}));  // the short address as sent, low byte first
}

TEST_F(KfhDaemonTest, ABluetoothHopperComesUpWithItsAddress)
{
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    setenv("KESTRANE_SCENE",
           writeScene("seed 7\nnoise -166\n"
                      "emitter bluetooth name=phone freq=2402 bw=400 power=-55 duty=60 period=625 hops=2402:1:79 lap=9e8b33\n")
               .c_str(),
           1);
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    ASSERT_TRUE(daemon.send(0x2011, classifyBand(21, 2441000, 84000, 20000)));
    Bytes r = daemon.next(0x2111);
    ASSERT_FALSE(r.empty());
    bool up = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!up && std::chrono::steady_clock::now() < end) {
        Bytes m = daemon.next(0x221E, 5000);
        for (const TlvRecord& e : events(m)) {
            if (e.tmpl != 1 || e.code != 0)
                continue;
            up = true;
            ASSERT_TRUE(e.tlv.count(8));
            EXPECT_EQ(e.tlv.at(8), (Bytes{0x9E, 0x8B, 0x33}));
        }
    }
    EXPECT_TRUE(up) << "no Bluetooth device came up";
}

TEST_F(KfhDaemonTest, ADectBaseComesUp)
{
    startOn("seed 9\nnoise -166\n"
            "emitter dect name=base freq=2458 bw=500 power=-60 duty=7.29 period=10000 offset=1200 addr=0123456789\n",
            2458000, 20000);
    const TlvRecord up = waitUp(26, 60);
    EXPECT_EQ(up.tmpl, 26u) << "no DECT device came up";
}

TEST_F(KfhDaemonTest, AFrequencyHoppingStationComesUpWithItsMacAddress)
{
    startOn("seed 5\nnoise -166\n"
            "emitter fh name=station freq=2441 bw=500 power=-58 duty=5 period=20000 hops=2432:1:20 addr=02:11:22:33:44:55\n",
            2441000, 20000);
    const TlvRecord up = waitUp(10, 60);
    ASSERT_EQ(up.tmpl, 10u) << "no 802.11 FH device came up";
    ASSERT_TRUE(up.tlv.count(8));
    EXPECT_EQ(up.tlv.at(8), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(KfhDaemonTest, AGameControllerComesUp)
{
    startOn("seed 13\nnoise -166\n"
            "emitter controller name=pad freq=2440 bw=850 power=-58 duty=8 period=4000 hops=2432:2:9\n",
            2441000, 20000);
    const TlvRecord up = waitUp(35, 60);
    EXPECT_EQ(up.tmpl, 35u) << "no game controller came up";
}

// A device that stops: Up, the engine's Update a minute later while it stays, then Down once its
// time-outs have passed, all for one instance and in that order.
TEST_F(KfhDaemonTest, ADeviceThatStopsGoesDownAfterItsUpdates)
{
    startOn("seed 7\nnoise -166\n"
            "emitter bluetooth name=phone freq=2402 bw=400 power=-55 duty=60 period=625 hops=2431:1:20 lap=9e8b33 stop=66\n",
            2441000, 20000);
    std::vector<TlvRecord> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && (seen.empty() || seen.back().code != 2)) {
        Bytes m = daemon.next(0x221E, 5000);
        for (const TlvRecord& e : events(m))
            if (e.tmpl == 1 && (seen.empty() ? e.code == 0 : e.instId == seen.front().instId))
                seen.push_back(e);
    }
    ASSERT_FALSE(seen.empty()) << "no Bluetooth device came up";
    ASSERT_GE(seen.size(), 3u) << "no Update or no Down";
    EXPECT_EQ(seen.front().code, 0);
    for (size_t k = 1; k + 1 < seen.size(); k++)
        EXPECT_EQ(seen[k].code, 1) << k;
    EXPECT_EQ(seen.back().code, 2);
}

}  // namespace
