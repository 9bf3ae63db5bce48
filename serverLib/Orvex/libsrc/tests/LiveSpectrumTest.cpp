// The analysis library against the real sensor link and the local daemon on its simulated card:
// initOrvex, start the local sensor, monitor 2.4 GHz and 5 GHz, and compare the average-power
// sweeps of the real-time FFT buffer with the spectrum the card's scene should give.

#include "serverLib/Orvex/libsrc/AboutSensorInfo.h"
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/testsupport/LiveOrvex.h"
#include "serverLib/testsupport/RecordingNotification.h"
#include "platform/card/I2cEeprom.h"
#include "serverLib/Orvex/libsrc/streams/info/SerialNumberText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the average power of a scene emitter depends on.
struct SceneLine {
    std::string name;         // its name
    double frequencyHz = 0;   // centre (first hop)
    double bandwidthHz = 0;   // 0: a tone
    double powerDbm = -200;   // whole emitter
    double duty = 1;          // fraction of the time on
    std::vector<double> hops; // hop frequencies, Hz
};

struct SceneModel {
    double noiseDbmPerHz = -165;     // the floor
    std::vector<SceneLine> emitters; // every emitter
};

// The parts of the card's scene file that set average levels (its own parser checks the rest).
SceneModel readScene(const std::string& path)
{
    SceneModel scene;
    std::ifstream in(path);
    std::string raw;
    while (std::getline(in, raw)) {
        std::istringstream words(raw.substr(0, raw.find('#')));
        std::string keyword;
        if (!(words >> keyword))
            continue;
        if (keyword == "noise") {
            words >> scene.noiseDbmPerHz;
            continue;
        }
        if (keyword != "emitter")
            continue;
        SceneLine e;
        words >> e.name;
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "freq")
                e.frequencyHz = std::stod(value) * 1e6;
            else if (key == "bw")
                e.bandwidthHz = std::stod(value) * 1e3;
            else if (key == "power")
                e.powerDbm = std::stod(value);
            else if (key == "duty")
                e.duty = std::stod(value) / 100.0;
            else if (key == "name")
                e.name = value;
            else if (key == "hops") {
                double first = 0, step = 0, count = 0;
                char c1 = 0, c2 = 0;
                std::istringstream h(value);
                if (value.find(':') != std::string::npos && (h >> first >> c1 >> step >> c2 >> count))
                    for (int i = 0; i < static_cast<int>(count); ++i)
                        e.hops.push_back((first + i * step) * 1e6);
                else
                    for (std::string item; std::getline(h, item, ',');)
                        e.hops.push_back(std::stod(item) * 1e6);
            }
        }
        if (!e.hops.empty())
            e.frequencyHz = e.hops.front();
        scene.emitters.push_back(e);
    }
    return scene;
}

// The average power (mW) the scene puts into [lo, hi) Hz: noise and every emitter, or the hoppers alone.
double averageMw(const SceneModel& scene, double lo, double hi, bool hoppersOnly = false)
{
    double mw = hoppersOnly ? 0.0 : std::pow(10.0, scene.noiseDbmPerHz / 10.0) * (hi - lo);
    for (const SceneLine& e : scene.emitters) {
        if (hoppersOnly && e.hops.empty())
            continue;
        const std::vector<double> at = e.hops.empty() ? std::vector<double>{e.frequencyHz} : e.hops;
        const double p = std::pow(10.0, e.powerDbm / 10.0) * e.duty / static_cast<double>(at.size());
        for (double f : at) {
            if (e.bandwidthHz <= 0) {
                if (f >= lo && f < hi)
                    mw += p;
                continue;
            }
            const double overlap = std::min(hi, f + e.bandwidthHz / 2) - std::max(lo, f - e.bandwidthHz / 2);
            if (overlap > 0)
                mw += p * overlap / e.bandwidthHz;
        }
    }
    return mw;
}


// The local daemon this process started (a child of ours), 0 when none runs.
pid_t daemonChild()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (stat.substr(open + 1, close - open - 1) == "tarnwick2" &&
            std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == ::getpid() && state != 'Z')
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// Lets a stopped process go on, whatever the test did meanwhile.
struct ContinueOnExit {
    pid_t pid;
    ~ContinueOnExit() { ::kill(pid, SIGCONT); }
};

class LiveSpectrumTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(live.ready()); }

    LiveOrvex live{"orvex_live"}; // the daemon, the instance and this test's folders
    std::shared_ptr<RecordingNotification> callback = std::make_shared<RecordingNotification>(); // the console
};

TEST_F(LiveSpectrumTest, SweepsAtTwoPointFourGigahertzShowTheScenesEmitters)
{
    Orvex* orvex = live.open(callback);
    ASSERT_NE(orvex, nullptr);
    bool master = false;
    ASSERT_EQ(live.start(&master), 0);
    EXPECT_TRUE(master);
    // A daemon that offers no radio band has nothing to monitor: that is a failure, not a skip.
    ASSERT_GT(orvex->getRadioBandCount(), 0) << "the local daemon offers no radio bands";

    // The sensor information names the card's serial number in its decoded form.
    AboutSensorInfo* info = orvex->getSensorInfo();
    ASSERT_NE(info, nullptr);
    std::wstring about(static_cast<size_t>(std::max(info->getLength(), 0)) + 1, L'\0');
    about.resize(static_cast<size_t>(std::max(info->getText(about.data(), static_cast<int>(about.size())), 0)));
    info->release();
    const std::string serial = SerialNumberText::format(platform::I2cEeprom::kSerial);
    EXPECT_EQ(serial, "4B530175");
    EXPECT_NE(about.find(std::wstring(serial.begin(), serial.end())), std::wstring::npos);
    EXPECT_EQ(about.find(L"<Error>"), std::wstring::npos);

    // The bands' air-quality streams need channels on the sensor: without any, monitoring fails.
    ASSERT_TRUE(live.monitor(LiveOrvex::wifiBands(),
                             {{6, 2426000000LL, 2448000000LL, L"6"}, {36, 5170000000LL, 5190000000LL, L"36"}}));
    EXPECT_EQ(orvex->getLibStatus(), 5);
    const orvex::MonitoredBand* band = orvex->getMonitoredBand(0);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(orvex->getMonitoredBand(-1), nullptr);

    // Average power (type 0) over the whole 2.4 GHz band.
    RtFftPlotBuffer* buffer = live.keep(orvex->createRtFftPlotBuffer(0, band->low, band->high, 0, callback));
    ASSERT_NE(buffer, nullptr);
    // The checked emitters are steady over a dwell (bursts far shorter than it, the oven's cycle
    // near it): a few sweeps hold their average; the first, begun before the buffer, is left out.
    constexpr int kSweeps = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (buffer->getSweepCount() < kSweeps + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(buffer->getSweepCount(), kSweeps + 1) << "sweeps in 120 s";

    const int points = buffer->getPointCount();
    ASSERT_GT(points, 8);
    FftSweepCache cache(kSweeps, static_cast<uint32_t>(points));
    ASSERT_EQ(buffer->getRecentSweeps(cache), kSweeps);
    std::vector<double> measuredMw(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        double mw = 0;
        for (SoftSweep* s : cache)
            mw += std::pow(10.0, s->valueAt(static_cast<uint32_t>(i)) / 10.0);
        measuredMw[static_cast<size_t>(i)] = mw / kSweeps;
    }

    const SceneModel scene = readScene(LocalDaemon::scenePath());
    ASSERT_FALSE(scene.emitters.empty());
    // The band's edges are the outer edges of its first and last points: point i spans
    // [low + i * bin, low + (i + 1) * bin), so an emitter sits in the points whose spans hold it.
    const double binHz = static_cast<double>(band->high - band->low) / points;
    auto pointOf = [&](double hz) { return std::clamp(static_cast<int>(std::floor((hz - band->low) / binHz)), 0, points - 1); };
    int checked = 0;
    for (const SceneLine& e : scene.emitters) {
        if (e.frequencyHz <= band->low || e.frequencyHz >= band->high || !e.hops.empty())
            continue;
        // The card renders each emitter's own spectrum, which is not flat over its width (a GFSK
        // slot peaks at its centre, an OFDM burst has a hole there): its level is the power of the
        // points across its width, against what the scene puts into the same points.
        const int first = pointOf(e.frequencyHz - e.bandwidthHz / 2), last = pointOf(e.frequencyHz + e.bandwidthHz / 2);
        const double lo = band->low + first * binHz, hi = band->low + (last + 1) * binHz;
        const double expectedMw = averageMw(scene, lo, hi);
        const double expectedDbm = 10.0 * std::log10(expectedMw);
        const double floorDbm = scene.noiseDbmPerHz + 10.0 * std::log10(hi - lo);
        if (expectedDbm < floorDbm + 10.0)
            continue; // too close to the floor to be told apart
        // A hopper visits each of its channels in only a few dwells of a few sweeps, so its share of
        // a span strays by several dB from its time average, down to nothing: a span whose level it
        // could move by more than 1 dB is not a level the sweeps can be held to.
        if (averageMw(scene, lo, hi, true) > 0.2 * expectedMw)
            continue;
        ++checked;
        double mw = 0;
        for (int j = first; j <= last; ++j)
            mw += measuredMw[static_cast<size_t>(j)];
        const double readDbm = 10.0 * std::log10(mw);
        EXPECT_NEAR(readDbm, expectedDbm, 2.0) << e.name << " at " << e.frequencyHz / 1e6 << " MHz over points " << first << ".."
                                               << last;
    }
    EXPECT_GT(checked, 0) << "no emitter of the scene stands out at 2.4 GHz";
}

TEST_F(LiveSpectrumTest, StoppingIsBoundedWhenTheDaemonStopsAnswering)
{
    Orvex* orvex = live.open(callback);
    ASSERT_NE(orvex, nullptr);
    ASSERT_EQ(live.start(), 0);
    ASSERT_TRUE(live.monitor(LiveOrvex::wifiBands()));
    std::vector<orvex::MonitoredBand> bands(static_cast<size_t>(orvex->getMonitoredBandCount()));
    ASSERT_FALSE(bands.empty());
    ASSERT_EQ(orvex->getMonitoredBands(bands.data(), static_cast<int>(bands.size())), static_cast<int>(bands.size()));
    for (orvex::MonitoredBand& band : bands) {
        ASSERT_NE(live.keep(orvex->createRtFftPlotBuffer(band.getId(), band.low, band.high, 0, callback)), nullptr);
    }
    const pid_t daemon = daemonChild();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0); // it answers nothing from now on
    ContinueOnExit resume{daemon};

    // As the example stops on Ctrl-C: its buffers, then the sensor.
    const auto begin = std::chrono::steady_clock::now();
    live.closeKept();
    orvex->stopSensor();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(10)) << "the stop took "
                                             << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
    shutdownOrvex(orvex);
    live.orvex = nullptr;
}

} // namespace
