// The device streams against the real sensor link and the local daemon on its simulated card
// and scene adapter: the console-facing network buffer lists the scene's access points with
// their names, channels and levels, and the channel summaries count them and carry the channels'
// air quality.

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/LocalDaemon.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;


class DeviceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvex_devices_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The library's folders and the daemon's ports are this test's own.
        daemon = std::make_unique<LocalDaemon>(root);
        ASSERT_NE(daemon->port(), 0);
    }
    void TearDown() override
    {
        if (networks) networks->close();
        if (interferers) interferers->close();
        if (summaries) summaries->close();
        if (orvex) {
            orvex->stopSensor();
            shutdownOrvex(orvex);
        }
        daemon.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    std::unique_ptr<LocalDaemon> daemon; // the daemon's ports and the folders while the test runs

    std::shared_ptr<RecordingNotification> callback = std::make_shared<RecordingNotification>();
    Orvex* orvex = nullptr;
    BssBuffer* networks = nullptr;
    InterfererBuffer* interferers = nullptr;
    ChannelSummaryBuffer* summaries = nullptr;
};

TEST_F(DeviceEndToEndTest, TheScenesAccessPointsReachTheNetworkBufferWithTheirNames)
{
    orvex = initOrvex(callback, nullptr);
    ASSERT_NE(orvex, nullptr);
    bool master = false;
    ASSERT_EQ(orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_GT(orvex->getClassifierCount(), 0);
    EXPECT_GT(orvex->getDeviceCategoryCount(), 0);
    // The Wi-Fi channels a console defines (the sensor scans only those): 2.4 GHz 1-13 (ids 1-13)
    // and 5 GHz 36-48.
    for (int n = 1; n <= 13; ++n) {
        const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
    }
    for (int n : {36, 40, 44, 48}) {
        const int64_t centre = (5000LL + 5 * n) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
    }
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    ASSERT_TRUE(orvex->monitorBands(ranges, 2));
    ASSERT_TRUE(orvex->isWifiCapable());
    networks = orvex->createBssBuffer(callback);
    ASSERT_NE(networks, nullptr);
    interferers = orvex->createInterfererBuffer(callback);
    ASSERT_NE(interferers, nullptr);
    summaries = orvex->createChannelSummaryBuffer(callback);
    ASSERT_NE(summaries, nullptr);

    // The default scene's access points, by name: channel and level.
    const std::map<std::string, std::pair<unsigned, float>> expected = {{"Harbour-Office", {2412, -48.0f}},
                                                                         {"Harbour-Guest", {2437, -58.0f}},
                                                                         {"Lab Printer", {2462, -63.0f}},
                                                                         {"Harbour-5G", {5180, -60.0f}}};
    std::map<std::string, Bss> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::vector<Bss> list(static_cast<size_t>(networks->getNetworkCount()));
        list.resize(static_cast<size_t>(networks->copyNetworks(list.data(), static_cast<int>(list.size()))));
        for (const Bss& b : list) {
            const std::string name(reinterpret_cast<const char*>(b.ssid), strnlen(reinterpret_cast<const char*>(b.ssid), 32));
            if (b.status == 1 && expected.count(name)) seen[name] = b;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(seen.size(), expected.size()) << "access points listed within 120 s";
    for (const auto& [name, want] : expected) {
        const Bss& b = seen[name];
        EXPECT_EQ(b.freqMHz, want.first) << name;
        EXPECT_NEAR(b.rssi, want.second, 10.0f) << name;
        EXPECT_FALSE(Orvex::isIntfId(b.uniqueId())) << name;
        Bss found;
        EXPECT_TRUE(orvex->findBss(&found, b.geigerId())) << name;
    }
    // The summaries count the access points on their own channels and carry the channels' air
    // quality (one record a period of 20 s; a loaded daemon slips).
    const auto summaryDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool counted = false, measured = false;
    while (!(counted && measured) && std::chrono::steady_clock::now() < summaryDeadline) {
        std::vector<ChannelSummary> list(static_cast<size_t>(summaries->getSummaryCount()));
        list.resize(static_cast<size_t>(summaries->copySummaries(list.data(), static_cast<int>(list.size()))));
        for (const ChannelSummary& s : list) {
            if (s.channelId == 6 && s.networksPresent) counted = true;
            // Channel 1's first measurement (a level in dBm) is never 0 once a record came.
            if (s.channelId == 1 && s.aqValue0 != 0) measured = true;
        }
        if (!(counted && measured)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(counted) << "channel 6 shows its network";
    EXPECT_TRUE(measured) << "channel 1's air quality reached its summary";
}

} // namespace
