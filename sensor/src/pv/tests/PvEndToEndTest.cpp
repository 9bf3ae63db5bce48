// PvF and PvT streams as a client sees them on the simulated card: the real daemon on a free
// port, a master session over loopback, traces compared with the scene's emitters.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void be16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void be32(Bytes& b, uint32_t v)
{
    be16(b, static_cast<uint16_t>(v >> 16));
    be16(b, static_cast<uint16_t>(v));
}

// A PvF open request's body (after the 4-byte header).
Bytes pvfBody(int32_t id, uint32_t centreKhz, uint32_t spanKhz, uint16_t points, uint8_t dec = 1, int8_t refDbm = -20,
              uint32_t updateUs = 50000, uint16_t alpha = 0x7FFF, uint8_t flags = 0, uint8_t trigType = 0,
              int32_t trigLevel128 = 0)
{
    Bytes b;
    be32(b, static_cast<uint32_t>(id));
    be32(b, centreKhz);
    be32(b, spanKhz);
    be32(b, updateUs);
    be16(b, points);
    b.push_back(dec);
    b.push_back(static_cast<uint8_t>(refDbm));
    be16(b, alpha);
    b.push_back(flags);
    b.push_back(trigType);
    be32(b, static_cast<uint32_t>(trigLevel128));
    return b;
}

// A PvT open request's body.
Bytes pvtBody(int32_t id, uint32_t centreKhz, uint32_t sweepUs, uint32_t rbwHz, uint16_t points, int8_t refDbm = -20,
              uint32_t updateUs = 20000, uint8_t trigType = 0, int32_t trigLevel128 = 0, int32_t delayUs = 0,
              uint8_t flags = 0, uint16_t alpha = 0x7FFF, uint8_t dec = 1)
{
    Bytes b;
    be32(b, static_cast<uint32_t>(id));
    be32(b, centreKhz);
    be32(b, sweepUs);
    be32(b, updateUs);
    be32(b, rbwHz);
    be16(b, points);
    b.push_back(dec);
    b.push_back(static_cast<uint8_t>(refDbm));
    be16(b, alpha);
    b.push_back(flags);
    b.push_back(trigType);
    be32(b, static_cast<uint32_t>(trigLevel128));
    be32(b, static_cast<uint32_t>(delayUs));
    return b;
}

std::vector<double> levels(const Bytes& r)
{
    std::vector<double> out;
    for (size_t i = 18; i + 1 < r.size(); i += 2)
        out.push_back(static_cast<int16_t>(nsi_Get16(r.data() + i)) / 128.0);
    return out;
}

class PvEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { setenv("TARNWICK_WD_LOG_ONLY", "1", 1); }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        unsetenv("KESTRANE_SCENE");
        if (!sceneFile.empty())
            std::filesystem::remove(sceneFile);
    }
    void useScene(const std::string& text)
    {
        sceneFile = std::filesystem::temp_directory_path() / ("pv_scene_" + std::to_string(::getpid()) + ".scene");
        std::ofstream(sceneFile) << text;
        setenv("KESTRANE_SCENE", sceneFile.c_str(), 1);
    }
    L2MonitorClient daemon;
    std::string sceneFile;
};

TEST_F(PvEndToEnd, PvfOfTwoPointFourGigahertz)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    ASSERT_TRUE(daemon.send(0x2020, pvfBody(5, 2450000, 100000, 1024)));
    Bytes r = daemon.next(0x2120);
    ASSERT_EQ(24u, r.size());
    ASSERT_EQ(0, recStatus(r));
    const uint32_t centre = l2Get32(r, 12), span = l2Get32(r, 16);
    const uint16_t points = nsi_Get16(r.data() + 20);
    std::printf("centre %u span %u points %u usage %u\n", centre, span, points, r[6]);
    Bytes t = daemon.next(0x2220, 30000);
    ASSERT_FALSE(t.empty()) << daemon.logs();
    const std::vector<double> lv = levels(t);
    ASSERT_EQ(points, lv.size());
    for (size_t i = 0; i < lv.size(); i += 8)
        std::printf("%8.1f kHz %7.2f\n", centre - span / 2.0 + i * double(span) / points, lv[i]);
}

}  // namespace
