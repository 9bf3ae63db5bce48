// A session of the local daemon on its scene, recorded through the library and played back,
// unpaced, through a second instance: the playback's buffers show the networks (by BSSID and
// channel), the devices (by identity), the air quality (per channel and period) and the sweeps
// the live buffers showed. Timings are not compared: only what each instance holds.

#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/testsupport/LocalDaemon.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The channels whose air quality is compared (ids as defined below).
constexpr int kAqChannels[] = {1, 6, 11};

// What the console sees of one instance.
struct View {
    std::set<uint64_t> networks;                                    // BSSID and channel of each listed network
    std::set<uint64_t> devices;                                     // identity of each active interferer
    std::map<std::pair<int, uint32_t>, std::tuple<int, float, int>> aq; // (channel, time): value, duty %, air quality
    uint32_t newestSweep = 0;                                       // time of band 0's newest average sweep
};

template <class Set> bool includes(const Set& outer, const Set& inner)
{
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

template <class Set> Set both(const Set& a, const Set& b)
{
    Set out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

template <class Set> Set either(const Set& a, const Set& b)
{
    Set out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// The keys of a map.
template <class K, class V> std::set<K> keys(const std::map<K, V>& m)
{
    std::set<K> out;
    for (const auto& [k, v] : m)
        out.insert(k);
    return out;
}

// Air-quality points a replay gives back: the same level and air quality, and the duty cycle to
// the whole percent a capture file keeps of it.
bool sameAirQuality(const View& played, const View& live)
{
    for (const auto& [key, value] : played.aq) {
        const auto it = live.aq.find(key);
        if (it == live.aq.end())
            continue;
        const auto& [value0, duty, flagged] = value;
        const auto& [liveValue0, liveDuty, liveFlagged] = it->second;
        if (value0 != liveValue0 || flagged != liveFlagged || std::fabs(duty - liveDuty) >= 1.0f)
            return false;
    }
    return true;
}

template <class Set> std::string listed(const Set& s)
{
    std::ostringstream out;
    out << s.size() << " {";
    for (const auto& v : s) {
        if constexpr (std::is_same_v<typename Set::value_type, uint64_t>)
            out << std::hex << v << std::dec << ' ';
        else
            out << "(ch " << v.first.first << " t " << v.first.second << ": " << std::get<0>(v.second) << ' '
                << std::get<1>(v.second) << ' ' << std::get<2>(v.second) << ") ";
    }
    out << '}';
    return out.str();
}

// The buffers a console keeps open on one instance, closed with it.
class Console {
public:
    explicit Console(Orvex* instance) : orvex_(instance)
    {
        // The Wi-Fi channels a console defines (the sensor scans only those): 2.4 GHz 1-13
        // (ids 1-13) and 5 GHz 36-48.
        for (int n = 1; n <= 13; ++n) {
            const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
            orvex_->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
        }
        for (int n : {36, 40, 44, 48}) {
            const int64_t centre = (5000LL + 5 * n) * 1'000'000;
            orvex_->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
        }
        bool master = false;
        started = orvex_->startSensor(&master, nullptr, nullptr, 0, nullptr) == 0;
        orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
        if (!started || !orvex_->monitorBands(ranges, 2))
            return;
        const orvex::MonitoredBand* band = orvex_->getMonitoredBand(0);
        auto heard = std::make_shared<RecordingNotification>();
        if (band)
            sweeps_ = orvex_->createRtFftPlotBuffer(0, band->low, band->high, 0, heard);
        networks_ = orvex_->createBssBuffer(heard);
        devices_ = orvex_->createInterfererBuffer(heard);
        for (int id : kAqChannels)
            if (SmcPlotBuffer* b = orvex_->createSmcPlotBuffer(id, 14'400, 0, heard))
                aq_.push_back(b);
    }
    ~Console()
    {
        for (SmcPlotBuffer* b : aq_)
            b->close();
        if (devices_)
            devices_->close();
        if (networks_)
            networks_->close();
        if (sweeps_)
            sweeps_->close();
    }
    bool ready() const { return started && sweeps_ && networks_ && devices_ && aq_.size() == std::size(kAqChannels); }

    View view() const
    {
        View v;
        std::vector<Bss> nets(static_cast<size_t>(std::max(0, networks_->getNetworkCount())) + 8);
        nets.resize(static_cast<size_t>(networks_->copyNetworks(nets.data(), static_cast<int>(nets.size()))));
        for (const Bss& b : nets)
            v.networks.insert(b.geigerId());
        std::vector<Interferer> active(static_cast<size_t>(std::max(0, devices_->getActiveCount())) + 8);
        active.resize(static_cast<size_t>(devices_->copyActive(active.data(), static_cast<int>(active.size()))));
        for (const Interferer& d : active)
            v.devices.insert(d.uniqueId());
        for (SmcPlotBuffer* b : aq_) {
            std::vector<SmcAqStats> points(1000);
            points.resize(static_cast<size_t>(std::max(0, b->getRange(points.data(), static_cast<int>(points.size())))));
            for (const SmcAqStats& p : points)
                v.aq[{b->getId(), p.time}] = {p.value0, p.dutyCycle, p.flaggedValue};
        }
        SoftSweep latest(3);
        if (sweeps_->getLatestSweep(latest) > 0)
            v.newestSweep = latest.getTime();
        return v;
    }

    bool started = false;

private:
    Orvex* orvex_;
    RtFftPlotBuffer* sweeps_ = nullptr;
    BssBuffer* networks_ = nullptr;
    InterfererBuffer* devices_ = nullptr;
    std::vector<SmcPlotBuffer*> aq_;
};

// An instance shut down, sensor stopped, with the scope.
struct Instance {
    Orvex* orvex = nullptr;
    ~Instance()
    {
        if (orvex) {
            orvex->stopSensor();
            shutdownOrvex(orvex);
        }
    }
};

TEST(PlaybackAcceptance, ARecordedSessionPlaysBackTheNetworksDevicesAirQualityAndSweepsSeenLive)
{
    TempFolder dir;
    LocalDaemon daemon(dir.file(""));
    ASSERT_NE(daemon.port(), 0);
    const fs::path settings = dir.file("settings.xml");
    writeBytes(settings, {'<', 's', '/', '>'});
    const fs::path file = dir.file("session.jrf");

    View before, after; // the live view just before and just after the recording stopped
    uint32_t recordStart = 0;
    {
        Instance live{initOrvex(std::make_shared<RecordingNotification>(), nullptr)};
        ASSERT_NE(live.orvex, nullptr);
        Console console(live.orvex);
        ASSERT_TRUE(console.ready());
        ASSERT_EQ(live.orvex->startRecording(file.wstring().c_str(), settings.wstring().c_str(), 0, 0, 0, nullptr), 0);
        CaptureInfo info;
        ASSERT_TRUE(live.orvex->getCaptureInfo(&info));
        recordStart = info.startTime;
        // Record until every kind has shown up since the recording began: the scene's four access
        // points, a classified device, and two air-quality periods of every compared channel.
        const bool full = waitUntil(
            [&] {
                const View v = console.view();
                int periods = 0;
                for (const auto& [key, value] : v.aq)
                    periods += key.second >= recordStart ? 1 : 0;
                return v.networks.size() >= 4 && !v.devices.empty() &&
                       periods >= 2 * static_cast<int>(std::size(kAqChannels)) && v.newestSweep > recordStart + 5;
            },
            240s, 200ms);
        before = console.view();
        live.orvex->stopRecordOrPlayback();
        after = console.view();
        ASSERT_TRUE(full) << "within 240 s: networks " << listed(before.networks) << ", devices "
                          << listed(before.devices) << ", air quality " << listed(before.aq);
    }

    Instance replay{initOrvex(std::make_shared<RecordingNotification>(), file.wstring().c_str())};
    ASSERT_NE(replay.orvex, nullptr);
    Console console(replay.orvex);
    ASSERT_TRUE(console.ready());
    CaptureInfo info;
    ASSERT_TRUE(replay.orvex->getCaptureInfo(&info));
    EXPECT_EQ(info.startTime, recordStart);
    // As a console starts a playback: a seek to the start restores every stream's state as the
    // recording began, then it plays.
    replay.orvex->seekPlayback(0);
    replay.orvex->setPlaybackRate(0);
    replay.orvex->resumePlayback();

    // What the playback shows at the capture's end lies between the live views at the stop: what
    // both held is there, and nothing that neither held. Air quality compares by channel and time,
    // with the values the live buffer had.
    View played;
    const auto matches = [&] {
        CaptureInfo now;
        if (!replay.orvex->getCaptureInfo(&now) || now.currentTime < now.endTime)
            return false;
        played = console.view();
        const auto aqBoth = both(keys(before.aq), keys(after.aq));
        return includes(played.networks, both(before.networks, after.networks)) &&
               includes(either(before.networks, after.networks), played.networks) &&
               includes(played.devices, both(before.devices, after.devices)) &&
               includes(either(before.devices, after.devices), played.devices) && includes(keys(played.aq), aqBoth) &&
               includes(either(keys(before.aq), keys(after.aq)), keys(played.aq)) && sameAirQuality(played, after) && played.newestSweep >= before.newestSweep &&
               played.newestSweep <= after.newestSweep;
    };
    const bool same = waitUntil(matches, 60s, 20ms);
    EXPECT_TRUE(same) << "networks live " << listed(before.networks) << " / " << listed(after.networks) << ", played "
                      << listed(played.networks) << "\ndevices live " << listed(before.devices) << " / "
                      << listed(after.devices) << ", played " << listed(played.devices) << "\nair quality live "
                      << listed(before.aq) << " / " << listed(after.aq) << ", played " << listed(played.aq)
                      << "\nnewest sweep live " << before.newestSweep << " / " << after.newestSweep << ", played "
                      << played.newestSweep;
    EXPECT_GE(played.networks.size(), 4u);
    EXPECT_FALSE(played.devices.empty());
}

} // namespace
