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
#include "serverLib/testsupport/LiveOrvex.h"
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
    void SetUp() override { ASSERT_TRUE(live.ready()); }

    LiveOrvex live{"orvex_devices"}; // the daemon, the instance and this test's folders
    std::shared_ptr<RecordingNotification> callback = std::make_shared<RecordingNotification>();
};

TEST_F(DeviceEndToEndTest, TheScenesAccessPointsReachTheNetworkBufferWithTheirNames)
{
    Orvex* orvex = live.open(callback);
    ASSERT_NE(orvex, nullptr);
    bool master = false;
    ASSERT_EQ(live.start(&master), 0);
    EXPECT_GT(orvex->getClassifierCount(), 0);
    EXPECT_GT(orvex->getDeviceCategoryCount(), 0);
    // The Wi-Fi channels a console defines (the sensor scans only those): 2.4 GHz 1-13 (ids 1-13)
    // and 5 GHz 36-48.
    std::vector<LiveOrvex::Channel> channels;
    for (int n = 1; n <= 13; ++n) {
        const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
        channels.push_back({n, centre - 10'000'000, centre + 10'000'000});
    }
    for (int n : {36, 40, 44, 48}) {
        const int64_t centre = (5000LL + 5 * n) * 1'000'000;
        channels.push_back({n, centre - 10'000'000, centre + 10'000'000});
    }
    ASSERT_TRUE(live.monitor(LiveOrvex::wifiBands(), channels));
    ASSERT_TRUE(orvex->isWifiCapable());
    BssBuffer* networks = live.keep(orvex->createBssBuffer(callback));
    ASSERT_NE(networks, nullptr);
    InterfererBuffer* interferers = live.keep(orvex->createInterfererBuffer(callback));
    ASSERT_NE(interferers, nullptr);
    ChannelSummaryBuffer* summaries = live.keep(orvex->createChannelSummaryBuffer(callback));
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
