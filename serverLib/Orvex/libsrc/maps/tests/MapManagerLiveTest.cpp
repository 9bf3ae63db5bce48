// The map manager on the local daemon's default scene: four waypoints take the daemon's readings
// (through the fast signal-level stream, or the interferer and network streams' updates where the
// daemon refuses that stream), the caller hears the progress, and the access point is placed.

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/MapManagerCallback.h"
#include "serverLib/Orvex/libsrc/MapManagerObject.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/testsupport/LiveOrvex.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ProgressLog : public MapManagerCallback {
public:
    void ReadingProgress(int percent) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        progress.push_back(percent);
    }
    void ReadingComplete(bool, bool) override { ++completes; }
    std::mutex mutex;
    std::vector<int> progress;
    std::atomic<int> completes{0};
};

// Counts the updates of each Wi-Fi network the library announces.
class NetworkUpdates : public NotificationCallback {
public:
    void notify() override
    {
        if (!data || !payload)
            return;
        std::lock_guard<std::mutex> guard(mutex);
        ++counts[static_cast<const Bss*>(data)->geigerId()];
    }
    int count(uint64_t id)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return counts[id];
    }
    std::mutex mutex;
    std::map<uint64_t, int> counts;
};

TEST(MapManagerLive, FourWaypointsPlaceTheChannel6AccessPoint)
{
    // One budget for every wait, inside the test runner's limit.
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    LiveOrvex live("kestrane-maplive");
    ASSERT_TRUE(live.ready());
    auto console = std::make_shared<RecordingNotification>();
    Orvex* orvex = live.open(console);
    ASSERT_NE(orvex, nullptr);
    for (int n = 1; n <= 13; ++n) {
        const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
    }
    ProgressLog progress;
    auto updates = std::make_shared<NetworkUpdates>();
    // The map goes before the buffers and the instance, whatever fails below.
    struct MapRelease {
        MapManagerObject* map = nullptr;
        ~MapRelease()
        {
            if (map)
                map->Release();
        }
    } held;
    MapManagerObject*& map = held.map;
    ASSERT_EQ(live.start(), 0);
    ASSERT_TRUE(live.monitor({{2400000000LL, 2483500000LL, L"2.4 GHz"}}));
    BssBuffer* networks = live.keep(orvex->createBssBuffer(updates));
    ASSERT_NE(networks, nullptr);

    // The scene's access point on channel 6, as the sensor lists it.
    std::optional<uint64_t> ap;
    const bool heard = waitUntil(
        [&] {
            std::vector<Bss> list(64);
            list.resize(static_cast<size_t>(networks->copyNetworks(list.data(), 64)));
            for (const Bss& b : list)
                if (b.status == 1 && b.freqMHz == 2437)
                    ap = b.geigerId();
            return ap.has_value();
        },
        left(), 200ms);
    ASSERT_TRUE(heard) << "the channel 6 access point was listed";

    MapManagerParams params;
    params.width = 20;
    params.height = 20;
    params.metric = true;
    map = orvex->createMapManager(&params, &progress);
    ASSERT_NE(map, nullptr);
    auto progressCount = [&] {
        std::lock_guard<std::mutex> guard(progress.mutex);
        return progress.progress.size() + static_cast<size_t>(progress.completes);
    };
    for (MapLocation at : {MapLocation{2, 2}, MapLocation{18, 2}, MapLocation{2, 18}, MapLocation{18, 18}}) {
        const size_t before = progressCount();
        ASSERT_GT(map->AddWaypointLocation(at), 0) << at.x << ", " << at.y;
        // The user stays until the access point's level was taken here: one of its updates since
        // the waypoint opened (the waypoint's callback stands before this test's, so it had it).
        const auto opened = std::chrono::steady_clock::now();
        const int seen = updates->count(*ap);
        ASSERT_TRUE(waitUntil([&] { return updates->count(*ap) > seen; }, left())) << at.x << ", " << at.y;
        EXPECT_GT(progressCount(), before) << "progress reported at " << at.x << ", " << at.y;
        std::printf("waypoint (%g, %g): the access point's level after %.1f s\n", at.x, at.y,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count());
    }
    const auto notices = console->seen();
    const bool refused = std::any_of(notices.begin(), notices.end(), [](const auto& n) {
        return n.status == 2 && n.msg == L"Fast signal-level stream refused by the sensor";
    });
    std::printf("fast signal-level stream %s\n", refused ? "refused: interferer and network updates used" : "open");
    EXPECT_TRUE(map->StopMapReading());
    {
        std::lock_guard<std::mutex> guard(progress.mutex);
        ASSERT_FALSE(progress.progress.empty());
        EXPECT_TRUE(std::all_of(progress.progress.begin(), progress.progress.end(),
                                [](int p) { return p >= 10 && p <= 90; }));
    }
    std::vector<LocatedDevice> located(64);
    located.resize(static_cast<size_t>(map->GetLocatedDevices(located.data(), 64)));
    // Every device heard at all four waypoints has a place on the map, the access point among them.
    EXPECT_EQ(static_cast<int>(located.size()), map->GetLocatedDeviceCount());
    for (const LocatedDevice& d : located) {
        EXPECT_TRUE(d.x >= 0.0 && d.x <= params.width && d.y >= 0.0 && d.y <= params.height)
            << std::hex << d.deviceId << std::dec << " at (" << d.x << ", " << d.y << ")";
    }
    const auto placed = std::find_if(located.begin(), located.end(), [&](const LocatedDevice& d) { return d.deviceId == *ap; });
    ASSERT_NE(placed, located.end()) << located.size() << " of " << map->GetDeviceCount() << " devices located";
    std::printf("%zu of %d devices located; the channel 6 access point at (%.1f, %.1f)\n", located.size(),
                map->GetDeviceCount(), placed->x, placed->y);
}

} // namespace
