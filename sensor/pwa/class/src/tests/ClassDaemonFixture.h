#pragma once
// The daemon on a scene file as a client sees it: one 20 MHz position monitored with
// classification, and the device events (0x221E) it sends, waited for with a deadline.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace classDaemon {

struct Event {
    uint32_t instId = 0;
    uint32_t tmpl = 0;
    uint8_t code = 0;
    uint32_t cfKhz = 0;
    uint32_t periodUs = 0;
};

// Every device-event record of a 0x221E message.
inline std::vector<Event> events(const Bytes& m)
{
    std::vector<Event> out;
    size_t off = 0;
    while (off + 22 <= m.size()) {
        const size_t len = size_t(m[off]) << 8 | m[off + 1];
        if (len < 22 || off + len > m.size())
            break;
        const Bytes rec(m.begin() + off, m.begin() + off + len);
        Event e;
        e.instId = l2Get32(rec, 4);
        e.tmpl = l2Get32(rec, 16);
        e.code = rec[20];
        for (size_t t = 22; t + 2 <= len && t + 2 + rec[t + 1] <= len; t += 2 + rec[t + 1])
            if ((rec[t] == 0 || rec[t] == 15) && rec[t + 1] == 4)
                (rec[t] == 0 ? e.cfKhz : e.periodUs) = l2Get32(Bytes(rec.begin() + t + 2, rec.begin() + t + 6), 0);
        out.push_back(e);
        off += (len + 3) & ~size_t(3);
    }
    return out;
}

// One 20 MHz position with classification, 20 ms dwells.
inline Bytes classifyBand(uint32_t id, uint32_t centreKhz)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, 20000, 20000, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    b[12] = 0;
    b[13] = 0;
    b[14] = 20000 >> 8;
    b[15] = 20000 & 0xFF;
    return b;
}

}  // namespace classDaemon

class ClassDaemonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/class-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("%s", daemon.logs().c_str());
        daemon.stop();
        std::remove((dir_ + "/class.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    // Starts the daemon on the scene and monitors around `centreKhz`; then waits (at most 90 s)
    // for an Up or update event of the template; returns its CF.
    // `seen` (when given) collects the template of every event before that one.
    bool waitFor(const std::string& scene, uint32_t centreKhz, uint32_t tmpl, uint32_t* cf, uint32_t* periodUs = nullptr,
                 std::vector<uint32_t>* seen = nullptr)
    {
        const std::string path = dir_ + "/class.scene";
        std::ofstream(path) << scene;
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        setenv("KESTRANE_SCENE", path.c_str(), 1);
        if (!daemon.start(TARNWICK2_PATH)) {
            ADD_FAILURE() << daemon.error();
            return false;
        }
        if (!daemon.send(0x2011, classDaemon::classifyBand(23, centreKhz)) || daemon.next(0x2111).empty()) {
            ADD_FAILURE() << "the monitor was refused";
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < end) {
            for (const classDaemon::Event& e : classDaemon::events(daemon.next(0x221E, 5000))) {
                if (e.tmpl == tmpl && e.code <= 1) {
                    *cf = e.cfKhz;
                    if (periodUs)
                        *periodUs = e.periodUs;
                    return true;
                }
                if (seen)
                    seen->push_back(e.tmpl);
            }
        }
        return false;
    }
    L2MonitorClient daemon;
    std::string dir_;
};

