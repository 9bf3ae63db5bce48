// The daemon as a client sees it: a carrier sweeping across 2.4 GHz comes Up over NSI as a
// jammer with its centre and power; a microwave oven and a hopper alone bring none.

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

// A band monitor with classification at the given rate.
Bytes classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t dwellUs, uint32_t rate)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, spanKhz, dwellUs, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    b[12] = 0;
    b[13] = 0;
    b[14] = uint8_t(rate >> 8);
    b[15] = uint8_t(rate);
    return b;
}

class JamDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/jam-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        std::remove((dir_ + "/jam.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    void monitor(const std::string& scene)
    {
        const std::string path = dir_ + "/jam.scene";
        std::ofstream(path) << scene;
        setenv("KESTRANE_SCENE", path.c_str(), 1);
        ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
        ASSERT_TRUE(daemon.send(0x2011, classifyBand(41, 2440000, 80000, 20000, 20000)));
        ASSERT_FALSE(daemon.next(0x2111).empty());
    }
    TlvRecord up(uint32_t tmpl, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Bytes m = daemon.next(0x221E, 2000);
            for (const TlvRecord& e : events(m))
                if (e.tmpl == tmpl && e.code == 0)
                    return e;
        }
        return {};
    }
    L2MonitorClient daemon;
    std::string dir_;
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
}

TEST_F(JamDaemonTest, AnOvenAndAHopperAreNoJammer)
{
    monitor("seed 8\nnoise -166\n"
            "emitter microwave name=oven freq=2452 bw=12000 power=-38 duty=50 period=20000\n"
            "emitter bluetooth name=mouse freq=2402 bw=400 power=-60 duty=60 period=625 hops=2402:1:79\n");
    EXPECT_NE(up(19, 20).tmpl, 19u) << "a jammer false alarm";
}

}  // namespace
