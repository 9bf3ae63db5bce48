// The daemon as a client sees it: an 802.11 access point of the scene comes Up over NSI as a
// network on its channel, at 20 MHz from 20 Msample/s dwells and at 40 MHz from 40 Msample/s
// dwells (whose packets mostly lie further into the dwell than 65,536 samples), also when every
// dwell is centred on the channel.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Event {
    uint32_t tmpl = 0;
    uint8_t code = 0;
    uint32_t cf = 0;
    uint32_t bw = 0;
};

// Every device-event record of a 0x221E message, with its centre and width fields.
std::vector<Event> events(const Bytes& m)
{
    std::vector<Event> out;
    size_t off = 0;
    while (off + 22 <= m.size()) {
        const size_t len = size_t(m[off]) << 8 | m[off + 1];
        if (len < 22 || off + len > m.size())
            break;
        const Bytes rec(m.begin() + off, m.begin() + off + len);
        Event e;
        e.tmpl = l2Get32(rec, 16);
        e.code = rec[20];
        for (size_t t = 22; t + 2 <= len && t + 2 + rec[t + 1] <= len; t += 2 + rec[t + 1]) {
            const Bytes v(rec.begin() + t + 2, rec.begin() + t + 2 + rec[t + 1]);
            if (rec[t] == 0 && v.size() == 4)
                e.cf = l2Get32(v, 0);
            if (rec[t] == 1 && v.size() == 4)
                e.bw = l2Get32(v, 0);
        }
        out.push_back(e);
        off += (len + 3) & ~size_t(3);
    }
    return out;
}

// A band monitor with classification at a sample rate.
Bytes classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t rateKhz)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, spanKhz, 20000, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    b[12] = uint8_t(rateKhz >> 24);
    b[13] = uint8_t(rateKhz >> 16);
    b[14] = uint8_t(rateKhz >> 8);
    b[15] = uint8_t(rateKhz);
    return b;
}

class WifiDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/wifi-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        std::remove((dir_ + "/ap.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    std::string writeScene(const std::string& text)
    {
        const std::string path = dir_ + "/ap.scene";
        std::ofstream(path) << text;
        return path;
    }
    L2MonitorClient daemon;
    std::string dir_;
};

struct Case {
    const char* scene;
    uint32_t centreKhz, spanKhz, rateKhz;
    uint32_t tmpl, cf, bw;
};

class WifiDaemonUp : public WifiDaemonTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WifiDaemonUp, AnAccessPointComesUpOnItsChannel)
{
    const Case& c = GetParam();
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    setenv("KESTRANE_SCENE", writeScene(c.scene).c_str(), 1);
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    ASSERT_TRUE(daemon.send(0x2011, classifyBand(22, c.centreKhz, c.spanKhz, c.rateKhz)));
    ASSERT_FALSE(daemon.next(0x2111).empty());
    bool up = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!up && std::chrono::steady_clock::now() < end) {
        for (const Event& e : events(daemon.next(0x221E, 5000))) {
            if (e.code != 0)
                continue;
            EXPECT_EQ(e.tmpl, c.tmpl) << "only the access point's network may come up";
            if (e.tmpl != c.tmpl)
                continue;
            up = true;
            EXPECT_EQ(e.cf, c.cf);
            EXPECT_EQ(e.bw, c.bw);
        }
    }
    EXPECT_TRUE(up) << "no 802.11 network came up";
}

INSTANTIATE_TEST_SUITE_P(
    Widths, WifiDaemonUp,
    ::testing::Values(
        Case{"seed 9\nnoise -166\n"
             "emitter wifi name=ap freq=2437 bw=18000 power=-50 duty=30 period=2048 offset=300 ssid=Test channel=6\n",
             2441000, 84000, 20000, 29, 2437000, 20000},
        Case{"seed 10\nnoise -166\n"
             "emitter wifi name=wide freq=5190 bw=36000 power=-55 duty=30 period=2048 offset=500 ssid=Wide channel=38\n",
             5190000, 16000, 40000, 32, 5190000, 40000},
        // A fixed 20 Msample/s position: every dwell is centred on the access point's channel.
        Case{"seed 11\nnoise -166\n"
             "emitter wifi name=ap freq=2462 bw=18000 power=-60 duty=20 period=4096 offset=900 ssid=Centre channel=11\n",
             2462000, 0, 20000, 29, 2462000, 20000}),
    [](const ::testing::TestParamInfo<Case>& i) {
        return i.param.spanKhz == 0 ? std::string("OnTheDwellCentre") : i.param.tmpl == 29 ? std::string("Twenty") : std::string("Forty");
    });

}  // namespace
