#pragma once
// The daemon on a scene file as a client sees it: a band monitored with classification, and the
// device events (0x221E) it sends, waited for with a deadline.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace classDaemon {

struct Event {
    uint32_t instId = 0;
    uint32_t tmpl = 0;
    uint8_t code = 0;               // 0 Up, 1 Update, 2 Down
    uint32_t cfKhz = 0;             // tag 0, when 4 bytes
    uint32_t bwKhz = 0;             // tag 1, when 4 bytes
    uint32_t periodUs = 0;          // tag 15, when 4 bytes
    std::map<uint8_t, Bytes> tlv;  // every tag, the last of a repeated one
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
        for (size_t t = 22; t + 2 <= len && t + 2 + rec[t + 1] <= len; t += 2 + rec[t + 1]) {
            const Bytes v(rec.begin() + t + 2, rec.begin() + t + 2 + rec[t + 1]);
            e.tlv[rec[t]] = v;
            if (v.size() == 4 && rec[t] == 0)
                e.cfKhz = l2Get32(v, 0);
            if (v.size() == 4 && rec[t] == 1)
                e.bwKhz = l2Get32(v, 0);
            if (v.size() == 4 && rec[t] == 15)
                e.periodUs = l2Get32(v, 0);
        }
        out.push_back(e);
        off += (len + 3) & ~size_t(3);
    }
    return out;
}

// A band monitor with classification (no reference level) at a sample rate.
inline Bytes classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz = 20000, uint32_t dwellUs = 20000,
                          uint32_t rateKhz = 20000)
{
    Bytes b = L2MonitorClient::monitorBand(id, centreKhz, spanKhz, dwellUs, 100000, 2000000);
    b[29] = 0x80;  // no reference level, classification on
    b[12] = uint8_t(rateKhz >> 24);
    b[13] = uint8_t(rateKhz >> 16);
    b[14] = uint8_t(rateKhz >> 8);
    b[15] = uint8_t(rateKhz);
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
        daemon.stop();
        std::remove((dir_ + "/class.scene").c_str());
        rmdir(dir_.c_str());
        unsetenv("KESTRANE_SCENE");
    }
    // Writes the scene file; returns its path.
    std::string writeScene(const std::string& text)
    {
        const std::string path = dir_ + "/class.scene";
        std::ofstream(path) << text;
        return path;
    }
    // Starts the daemon on the scene.
    ::testing::AssertionResult start(const std::string& scene)
    {
        setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
        setenv("KESTRANE_SCENE", writeScene(scene).c_str(), 1);
        if (!daemon.start(TARNWICK2_PATH))
            return ::testing::AssertionFailure() << daemon.error();
        return ::testing::AssertionSuccess();
    }
    // Asks for the band monitor and waits for its reply.
    ::testing::AssertionResult monitor(const Bytes& band)
    {
        if (!daemon.send(0x2011, band) || daemon.next(0x2111).empty())
            return ::testing::AssertionFailure() << "the monitor was refused";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult startOn(const std::string& scene, const Bytes& band)
    {
        ::testing::AssertionResult r = start(scene);
        return r ? monitor(band) : r;
    }
    // The first device event that `match` accepts within the time, polling every `pollMs`;
    // an empty record when none came.
    classDaemon::Event waitEvent(const std::function<bool(const classDaemon::Event&)>& match, int seconds, int pollMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
            for (const classDaemon::Event& e : classDaemon::events(daemon.next(0x221E, pollMs)))
                if (match(e))
                    return e;
        return {};
    }
    // The templates of the Ups the daemon sends in at least `seconds`, and on until `shown` holds
    // (at most `atMost` s): a quiet check that also shows the daemon went on classifying, however
    // long a loaded machine takes to show it.
    std::set<uint32_t> upsWithin(int seconds, const std::function<bool(const std::set<uint32_t>&)>& shown = {}, int atMost = 90)
    {
        std::set<uint32_t> seen;
        const auto start = std::chrono::steady_clock::now();
        const auto watched = start + std::chrono::seconds(seconds);
        const auto end = start + std::chrono::seconds(shown ? std::max(seconds, atMost) : seconds);
        for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
            if (now >= watched && (!shown || shown(seen)))
                break;
            for (const classDaemon::Event& e : classDaemon::events(daemon.next(0x221E, 2000)))
                if (e.code == 0)
                    seen.insert(e.tmpl);
        }
        return seen;
    }
    // Starts the daemon on the scene and monitors `band` (by default one 20 MHz position around
    // `centreKhz`); then waits (at most 90 s) for an Up or update event of the template; returns its CF.
    // `seen` (when given) collects the template of every event before that one.
    bool waitFor(const std::string& scene, const Bytes& band, uint32_t tmpl, uint32_t* cf, uint32_t* periodUs = nullptr,
                 std::vector<uint32_t>* seen = nullptr)
    {
        if (::testing::AssertionResult r = startOn(scene, band); !r) {
            ADD_FAILURE() << r.message();
            return false;
        }
        const classDaemon::Event e = waitEvent(
            [&](const classDaemon::Event& e) {
                if (e.tmpl == tmpl && e.code <= 1)
                    return true;
                if (seen)
                    seen->push_back(e.tmpl);
                return false;
            },
            90);
        if (e.tmpl != tmpl || e.code > 1)
            return false;
        *cf = e.cfKhz;
        if (periodUs)
            *periodUs = e.periodUs;
        return true;
    }
    bool waitFor(const std::string& scene, uint32_t centreKhz, uint32_t tmpl, uint32_t* cf, uint32_t* periodUs = nullptr,
                 std::vector<uint32_t>* seen = nullptr)
    {
        return waitFor(scene, classDaemon::classifyBand(23, centreKhz), tmpl, cf, periodUs, seen);
    }
    L2MonitorClient daemon;
    std::string dir_;
};
