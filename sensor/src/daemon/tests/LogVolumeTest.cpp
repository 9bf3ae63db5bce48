// The daemon's log on a busy scene while a client keeps opening and closing measurement streams:
// at the rate measured, ten minutes of it stay under one log file (512 KB), so the two files hold
// more than a busy hour. The run's length: KESTRANE_LOG_VOLUME_SECONDS (default 90).

#include "sensor/src/smc/tests/BusyScene.h"
#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

void be32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

Bytes pvfOpen(uint32_t id)
{
    Bytes b;
    be32(b, id);
    be32(b, 2437000);
    be32(b, 20000);
    be32(b, 100000);
    b.insert(b.end(), {0x01, 0x00, 1, static_cast<uint8_t>(-20), 0x7F, 0xFF, 0, 0});  // 256 points
    be32(b, 0);
    return b;
}

Bytes pvtOpen(uint32_t id)
{
    Bytes b;
    be32(b, id);
    be32(b, 2452000);
    be32(b, 2000);
    be32(b, 100000);
    be32(b, 1000000);
    b.insert(b.end(), {0x00, 200, 1, static_cast<uint8_t>(-20), 0x7F, 0xFF, 0, 0});  // 200 points
    be32(b, 0);
    be32(b, 0);
    return b;
}

uintmax_t logBytes(const std::string& folder)
{
    uintmax_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("deLog", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
            n += e.file_size(ec);
    }
    return n;
}

// The most frequent line kinds of the logs (the text up to its first digit), for the report.
std::string topLines(const std::string& folder)
{
    std::map<std::string, int> count;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().filename().string().rfind("deLog", 0) != 0)
            continue;
        std::ifstream f(e.path());
        for (std::string line; std::getline(f, line);) {
            const std::string text = line.size() > 11 ? line.substr(11) : line;
            count[text.substr(0, std::min(text.find_first_of("0123456789"), size_t(40)))]++;
        }
    }
    std::multimap<int, std::string, std::greater<int>> byCount;
    for (const auto& [k, v] : count)
        byCount.emplace(v, k);
    std::ostringstream out;
    int shown = 0;
    for (const auto& [v, k] : byCount) {
        if (shown++ == 12)
            break;
        out << v << "  " << k << "\n";
    }
    return out.str();
}

TEST(LogVolume, TenMinutesOfABusySceneWithStreamChurnStayUnderOneLogFile)
{
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    const std::string scene = "/tmp/log_volume_" + std::to_string(::getpid()) + ".scene";
    std::ofstream(scene) << busySceneText();
    setenv("KESTRANE_SCENE", scene.c_str(), 1);
    L2MonitorClient daemon;
    const bool started = daemon.start(TARNWICK2_PATH);
    unsetenv("KESTRANE_SCENE");
    std::remove(scene.c_str());
    ASSERT_TRUE(started) << daemon.error();
    const char* s = std::getenv("KESTRANE_LOG_VOLUME_SECONDS");
    const int seconds = s && std::atoi(s) > 0 ? std::atoi(s) : 90;

    // The band with classification, as the console watches it.
    Bytes band = L2MonitorClient::monitorBand(1, 2442000, 84000, 20000, 100000, 2000000);
    band[29] = 0;
    ASSERT_TRUE(daemon.send(0x2011, band));
    ASSERT_EQ(0, recStatus(daemon.next(0x2111)));
    daemon.drain(5000);
    const uintmax_t before = logBytes(daemon.folder());
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::seconds(seconds);
    uint32_t id = 100, opens = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A stream of each kind opened, read a moment and closed.
        const bool pvf = id % 2 == 0;
        ASSERT_TRUE(daemon.send(pvf ? 0x2020 : 0x2021, pvf ? pvfOpen(id) : pvtOpen(id)));
        const Bytes r = daemon.next(pvf ? 0x2120 : 0x2121, 30000);
        ASSERT_FALSE(r.empty());
        opens += recStatus(r) == 0;
        daemon.drain(1500);
        Bytes close;
        be32(close, id);
        ASSERT_TRUE(daemon.send(0x2012, close));
        ++id;
    }
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 60;
    // The log is written from a ring a while later: the Poll's round trip and a moment let it catch up.
    ASSERT_TRUE(daemon.send(0x0000, {}));
    ASSERT_EQ(48u, daemon.next(0x0100, 30000).size());
    daemon.drain(3000);
    const uintmax_t after = logBytes(daemon.folder());
    const double perMinute = (after - before) / minutes;
    std::printf("log: %ju bytes at the start, %.0f bytes a minute over %.1f minutes, %u streams opened\n%s", before,
                perMinute, minutes, opens, topLines(daemon.folder()).c_str());
    EXPECT_GT(opens, 0u);
    EXPECT_LT(before + 10 * perMinute, 512.0 * 1024) << topLines(daemon.folder());
}

}  // namespace
