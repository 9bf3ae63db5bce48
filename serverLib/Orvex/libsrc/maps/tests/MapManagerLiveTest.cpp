// The map manager on the local daemon's default scene: four waypoints take the daemon's readings
// (through the fast signal-level stream, or the interferer stream's fast updates where the daemon
// refuses that stream) and the caller hears the progress.

#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/MapManagerCallback.h"
#include "serverLib/Orvex/libsrc/MapManagerObject.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/LocalDaemon.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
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

class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/kestrane-maplive-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(MapManagerLive, FourWaypointsTakeTheDaemonsReadings)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    LocalDaemon daemon(dir.path);
    ASSERT_NE(daemon.port(), 0);
    auto console = std::make_shared<RecordingNotification>();
    Orvex* orvex = initOrvex(console, nullptr);
    ASSERT_NE(orvex, nullptr);
    for (int n = 1; n <= 13; ++n) {
        const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
    }
    bool master = false;
    InterfererBuffer* devices = nullptr;
    MapManagerObject* map = nullptr;
    ProgressLog progress;
    // Whatever fails below, the instance is shut down.
    struct Teardown {
        Orvex*& orvex;
        InterfererBuffer*& devices;
        MapManagerObject*& map;
        ~Teardown()
        {
            if (map)
                map->Release();
            if (devices)
                devices->close();
            orvex->stopSensor();
            shutdownOrvex(orvex);
        }
    } teardown{orvex, devices, map};
    ASSERT_EQ(orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    orvex::RfRange range{2400000000LL, 2483500000LL, L"2.4 GHz"};
    ASSERT_TRUE(orvex->monitorBands(&range, 1));
    devices = orvex->createInterfererBuffer(std::make_shared<RecordingNotification>());
    ASSERT_NE(devices, nullptr);

    // The access point on channel 6 (2437 MHz) as the sensor lists it.
    std::optional<uint64_t> ap;
    std::string seen;
    const bool heard = waitUntil(
        [&] {
            std::vector<Interferer> active(64);
            active.resize(static_cast<size_t>(devices->copyActive(active.data(), 64)));
            seen.clear();
            for (const Interferer& d : active) {
                seen += " (" + std::to_string(d.centerFrequency) + ", classifier " + std::to_string(d.classifierId) +
                        ")";
                // The centre as the sensor gave it: kHz from this daemon, Hz as the field is named.
                const int64_t hz = d.centerFrequency < 100'000'000 ? d.centerFrequency * 1000 : d.centerFrequency;
                if (d.hasCenterFrequency && std::llabs(hz - 2'437'000'000LL) <= 3'000'000)
                    ap = d.uniqueId();
            }
            return ap.has_value();
        },
        120s, 200ms);
    ASSERT_TRUE(heard) << "the channel 6 access point was classified; active:" << seen;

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
        // The sensor updates its devices' levels together: one progress report, one reading each.
        ASSERT_TRUE(waitUntil([&] { return progressCount() > before; }, 90s)) << at.x << ", " << at.y;
    }
    const auto notices = console->seen();
    const bool refused = std::any_of(notices.begin(), notices.end(), [](const auto& n) {
        return n.status == 2 && n.msg == L"Fast signal-level stream refused by the sensor";
    });
    std::printf("fast signal-level stream %s\n", refused ? "refused: interferer updates used" : "open");
    EXPECT_TRUE(map->StopMapReading());
    {
        std::lock_guard<std::mutex> guard(progress.mutex);
        ASSERT_FALSE(progress.progress.empty());
        EXPECT_TRUE(std::all_of(progress.progress.begin(), progress.progress.end(),
                                [](int p) { return p >= 10 && p <= 90; }));
    }
    // Readings reached the map manager from the daemon. Whether the access point is placed depends
    // on it being among the levels of every waypoint's update; that is reported, not asserted.
    EXPECT_GT(map->GetDeviceCount(), 0);
    std::vector<LocatedDevice> located(64);
    located.resize(static_cast<size_t>(map->GetLocatedDevices(located.data(), 64)));
    const bool placed =
        std::any_of(located.begin(), located.end(), [&](const LocatedDevice& d) { return d.deviceId == *ap; });
    std::printf("%zu of %d devices located; the channel 6 access point %s\n", located.size(), map->GetDeviceCount(),
                placed ? "among them" : "not among them");
}

} // namespace
