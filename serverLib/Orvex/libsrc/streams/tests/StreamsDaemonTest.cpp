// Air quality and power-versus-frequency sweeps from the local daemon on its simulated card,
// through the real sensor link: the default scene's emitters show in a PvF trace, and air quality
// arrives every period for the monitored channels.

#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SnapShotCaptureInfo.h"
#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotFile.h"
#include "serverLib/testsupport/LiveOrvex.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;


// Centre frequency (Hz) and power (dBm) of every emitter line of the scene that is not a hopper.
std::vector<std::pair<double, double>> steadyEmitters(const std::string& path)
{
    std::vector<std::pair<double, double>> out;
    std::ifstream in(path);
    for (std::string raw; std::getline(in, raw);) {
        std::istringstream words(raw.substr(0, raw.find('#')));
        std::string keyword;
        if (!(words >> keyword) || keyword != "emitter")
            continue;
        double freq = 0, power = -200;
        bool hops = false;
        for (std::string word; words >> word;) {
            const auto eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "freq")
                freq = std::stod(value) * 1e6;
            else if (key == "power")
                power = std::stod(value);
            else if (key == "hops")
                hops = true;
        }
        if (!hops && freq > 0)
            out.emplace_back(freq, power);
    }
    return out;
}

// Takes the one snapshot `params` asks for into `folder` and reads its file back.
void takeSnapshot(Orvex* orvex, SnapshotBufferParams params, const fs::path& folder, SnapshotFile& file)
{
    const std::wstring folderText = folder.wstring() + L"/";
    params.snapshotCount = 1;
    params.folder = folderText.c_str();
    auto callback = std::make_shared<RecordingNotification>();
    std::mutex lock;
    int last = -1;
    RecordingNotification* heard = callback.get();
    callback->onNotify = [&, heard] {
        std::lock_guard<std::mutex> g(lock);
        if (const auto* info = static_cast<const SnapShotCaptureInfo*>(heard->data))
            last = info->status;
    };
    orvex->startSnapshotCapture(&params, callback);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return last == 2 || last > 3;
        },
        std::chrono::seconds(120)));
    ASSERT_EQ(last, 2);

    fs::path archive;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".zip")
            archive = e.path();
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(std::system(("unzip -q -o '" + archive.string() + "' -d '" + folder.string() + "'").c_str()), 0);
    const fs::path sbc = folder / ("buffer_" + std::to_string(params.startCentreKHz) + "_1.sbc");
    std::ifstream in(sbc, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(file.parse(bytes)) << file.error() << " (" << bytes.size() << " bytes)";
    EXPECT_EQ(file.centreKHz(), params.startCentreKHz);
    ASSERT_GT(file.sampleRateHz(), 0u);
}

class StreamsDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(live.ready());
        ASSERT_NE(live.open(callback), nullptr);
        orvex = live.orvex;
        bool master = false;
        ASSERT_EQ(live.start(&master), 0);
        orvex::RfRange range(2'400'000'000LL, 2'483'500'000LL, L"2.4 GHz");
        ASSERT_TRUE(live.monitor({range}, {{1, 2'401'000'000LL, 2'423'000'000LL, L"ch 1"},
                                           {6, 2'426'000'000LL, 2'448'000'000LL, L"ch 6"},
                                           {11, 2'451'000'000LL, 2'473'000'000LL, L"ch 11"}}))
            << "hardware FFT and air-quality streams open";
        EXPECT_EQ(orvex->getChannelCount(), 3);
    }

    LiveOrvex live{"orvex_streams"}; // the daemon, the instance and this test's folders
    const fs::path& root = live.root();
    std::shared_ptr<RecordingNotification> callback = std::make_shared<RecordingNotification>(); // the console
    Orvex* orvex = nullptr;                                                       // the primary instance
};

TEST_F(StreamsDaemonTest, AirQualityArrivesEveryPeriodForTheMonitoredChannels)
{
    std::vector<SmcPlotBuffer*> channels;
    for (int id = 1; id <= 3; ++id) {
        SmcPlotBuffer* buffer = orvex->createSmcPlotBuffer(id, 14'400, 0, std::make_shared<RecordingNotification>());
        ASSERT_NE(buffer, nullptr) << id;
        live.keep(buffer);
        channels.push_back(buffer);
    }
    const int period = channels[0]->getInterval();
    EXPECT_EQ(period, 20) << "1,000 ms updates x 20";
    // Three records per channel, one a period.
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(channels.begin(), channels.end(), [](SmcPlotBuffer* b) { return b->getCount() >= 3; });
        },
        std::chrono::seconds(5 * period + 30)))
        << "air quality of every channel within five periods";
    for (SmcPlotBuffer* b : channels) {
        SmcAqStats points[8];
        const int n = b->getRange(points, 8);
        ASSERT_GE(n, 3);
        // In time order. How far apart is not the daemon's to keep on a loaded machine: its
        // periods start only once the one before last has closed, which waits for the dwells held
        // for their pulses, and a starved daemon runs those seconds late.
        for (int i = 1; i < n; ++i)
            EXPECT_GT(points[i].time, points[i - 1].time) << b->getId();
        EXPECT_GE(points[n - 1].flaggedValue, 0);
        EXPECT_LE(points[n - 1].flaggedValue, 100);
        EXPECT_GE(points[n - 1].dutyCycle, 0.0f);
        EXPECT_LE(points[n - 1].dutyCycle, 100.0f);
    }
}

TEST_F(StreamsDaemonTest, PowerVersusFrequencyTraceShowsTheScenesEmitters)
{
    SwPvfStreamParams params;
    params.bandId = 0;
    params.centreKHz = 2'441'750;
    params.spanKHz = 83'500;
    params.points = 334;
    params.referenceAmplitude = -20;
    params.optionFlag = true;
    auto pvfCallback = std::make_shared<RecordingNotification>();
    SwPlotBuffer* buffer = orvex->createPvfPlotBuffer(&params, pvfCallback);
    ASSERT_NE(buffer, nullptr);
    live.keep(buffer);
    SoftSweep sweep;
    ASSERT_TRUE(waitUntil([&] { return buffer->getSweep(sweep) > 8; }, std::chrono::seconds(60)))
        << "a PvF sweep within 60 s";
    const SwPvfStreamParams* running = buffer->getParams();
    ASSERT_NE(running, nullptr);
    ASSERT_GT(running->spanKHz, 0u);
    const double low = (static_cast<double>(running->centreKHz) - running->spanKHz / 2.0) * 1e3;
    const double binHz = running->spanKHz * 1e3 / sweep.getCount();

    const std::string scene = LocalDaemon::scenePath();
    const auto emitters = steadyEmitters(scene);
    ASSERT_FALSE(emitters.empty());
    // The strongest steady emitter inside the span stands out of the trace near its frequency.
    std::pair<double, double> strongest{0, -300};
    for (const auto& e : emitters)
        if (e.first > low + binHz && e.first < low + running->spanKHz * 1e3 - binHz && e.second > strongest.second)
            strongest = e;
    ASSERT_GT(strongest.first, 0) << "no steady emitter of the scene inside 2.4 GHz";
    const int at = static_cast<int>((strongest.first - low) / binHz);
    const int reach = std::max(2, static_cast<int>(2e6 / binHz));

    // It may be bursty (the oven is on for half of each mains cycle; the sweeps see it in about a
    // third of them), so it has to stand out of one of up to 40 sweeps, which all miss it once in
    // millions of runs. They are counted, not timed, as a loaded machine delivers them late.
    std::ostringstream seen;
    bool stoodOut = false;
    size_t lastCount = pvfCallback->count();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (int sweeps = 0; sweeps < 40 && !stoodOut && std::chrono::steady_clock::now() < until;) {
        const size_t count = pvfCallback->count();
        if (count > lastCount && buffer->getSweep(sweep) > at + reach) {
            lastCount = count;
            ++sweeps;
            std::vector<float> values(sweep.getCount());
            for (uint32_t i = 0; i < sweep.getCount(); ++i)
                values[i] = sweep.valueAt(i);
            float best = -1000;
            for (int j = std::max(at - reach, 0); j <= std::min(at + reach, static_cast<int>(values.size()) - 1); ++j)
                best = std::max(best, values[static_cast<size_t>(j)]);
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            const float median = values[values.size() / 2];
            stoodOut = best >= median + 10.0f;
            seen << " " << best << "/" << median;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(stoodOut) << "emitter at " << strongest.first / 1e6 << " MHz, " << strongest.second
                          << " dBm; best near it / trace median of each sweep, dBm:" << seen.str();
    EXPECT_GE(pvfCallback->count(), 1u);
}

// The same over a scene of its own.
class SceneStreamsDaemonTest : public StreamsDaemonTest {
protected:
    explicit SceneStreamsDaemonTest(std::string text) : text_(std::move(text)) {}
    void SetUp() override
    {
        scene = fs::temp_directory_path() / ("orvex_pulses_" + std::to_string(::getpid()) + ".scene");
        std::ofstream(scene) << text_;
        ::setenv("KESTRANE_SCENE", scene.c_str(), 1);
        StreamsDaemonTest::SetUp();
    }
    void TearDown() override
    {
        StreamsDaemonTest::TearDown();
        ::unsetenv("KESTRANE_SCENE");
        std::error_code ec;
        fs::remove(scene, ec);
    }
    fs::path scene;

private:
    std::string text_;
};

// A 200 us pulse every millisecond at 2441.3 MHz, -40 dBm, beside a carrier at 2440.7 MHz, -50 dBm.
class TriggeredStreamsDaemonTest : public SceneStreamsDaemonTest {
protected:
    TriggeredStreamsDaemonTest()
        : SceneStreamsDaemonTest("seed 11\nnoise -166\n"
                                 "emitter tone name=pulses freq=2441.3 power=-40 duty=20 period=1000\n"
                                 "emitter tone name=carrier freq=2440.7 power=-50\n")
    {
    }
};

// A 50 us pulse every millisecond at 2441.3 MHz, -30 dBm, nothing else on the air.
class ShortPulseStreamsDaemonTest : public SceneStreamsDaemonTest {
protected:
    ShortPulseStreamsDaemonTest()
        : SceneStreamsDaemonTest("seed 12\nnoise -166\nemitter tone name=pulses freq=2441.3 power=-30 duty=5 period=1000\n")
    {
    }
};

// Sweeps of a triggered stream whose strongest point reaches `level`, each copied out once.
template <class Buffer>
std::vector<std::vector<float>> sweepsReaching(Buffer* buffer, RecordingNotification& callback, float level, size_t want,
                                               std::chrono::seconds limit)
{
    std::vector<std::vector<float>> out;
    SoftSweep sweep;
    size_t seen = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (out.size() < want && std::chrono::steady_clock::now() < until) {
        if (callback.count() > seen && buffer->getSweep(sweep) > 0) {
            seen = callback.count();
            std::vector<float> v(sweep.getCount());
            for (uint32_t i = 0; i < sweep.getCount(); ++i)
                v[i] = sweep.valueAt(i);
            if (*std::max_element(v.begin(), v.end()) >= level)
                out.push_back(std::move(v));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

TEST_F(TriggeredStreamsDaemonTest, VideoTriggeredPowerVersusTimeHoldsThePulse)
{
    SwPvtStreamParams params;
    params.bandId = 0;
    params.centreKHz = 2'441'300;
    params.sweepUsecs = 2000;
    params.points = 200;
    params.resolutionHz = 200'000;
    params.referenceAmplitude = -20;
    params.trigger.triggerEnabled = true;
    params.trigger.triggerValue = -46.0f;  // the library sends it as a zero-extended 16-bit word
    params.trigger.triggerDelay = -100;
    auto pvtCallback = std::make_shared<RecordingNotification>();
    SwPvtPlotBuffer* buffer = orvex->createPvtPlotBuffer(&params, pvtCallback);
    ASSERT_NE(buffer, nullptr);
    live.keep(buffer);
    const auto sweeps = sweepsReaching(buffer, *pvtCallback, -41.0f, 3, std::chrono::seconds(60));
    ASSERT_EQ(sweeps.size(), 3u) << "triggered PvT sweeps holding the pulse within 60 s";
    for (const std::vector<float>& v : sweeps) {
        // 10 us points: the trace starts 100 us before the trigger; the first millisecond holds
        // one 200 us pulse, the carrier 600 kHz away stays out of it.
        ASSERT_GE(v.size(), 100u);
        int on = 0;
        for (size_t i = 0; i < 100; ++i)
            on += v[i] >= -43.0f;
        EXPECT_GE(on, 17);
        EXPECT_LE(on, 23);
        EXPECT_NEAR(*std::max_element(v.begin(), v.end()), -40.0f, 1.0f);
        EXPECT_LT(*std::min_element(v.begin(), v.begin() + 100), -55.0f);
    }
}

TEST_F(TriggeredStreamsDaemonTest, VideoTriggeredPowerVersusFrequencyHoldsThePulse)
{
    SwPvfStreamParams params;
    params.bandId = 0;
    params.centreKHz = 2'441'000;
    params.spanKHz = 5'000;
    params.points = 100;
    params.referenceAmplitude = -20;
    params.trigger.triggerEnabled = true;
    params.trigger.triggerValue = -46.0f;  // above the carrier: only sweeps that caught a pulse
    auto pvfCallback = std::make_shared<RecordingNotification>();
    SwPlotBuffer* buffer = orvex->createPvfPlotBuffer(&params, pvfCallback);
    ASSERT_NE(buffer, nullptr);
    live.keep(buffer);
    const auto sweeps = sweepsReaching(buffer, *pvfCallback, -46.0f, 2, std::chrono::seconds(60));
    ASSERT_EQ(sweeps.size(), 2u) << "triggered PvF sweeps holding the pulse within 60 s";
    const SwPvfStreamParams* running = buffer->getParams();
    ASSERT_NE(running, nullptr);
    for (const std::vector<float>& v : sweeps) {
        const size_t peak = static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
        const double low = static_cast<double>(running->centreKHz) - running->spanKHz / 2.0;
        const double peakKHz = low + (peak + 0.5) * static_cast<double>(running->spanKHz) / v.size();
        EXPECT_NEAR(peakKHz, 2'441'300.0, 2.0 * static_cast<double>(running->spanKHz) / v.size());
    }
}

// The snapshot dialog's level trigger: a snapshot waits for the receiver's level to pass the
// trigger value. Taken 500 us before the trigger for 2 ms, it is quiet until the pulse that
// triggered it, which lies 1,500 us before its end, and holds the next pulse a millisecond later.
// (The trigger may be taken inside a pulse that was on when the card became ready.)
TEST_F(ShortPulseStreamsDaemonTest, ALevelTriggeredSnapshotHoldsThePulseThatTriggeredIt)
{
    SnapshotBufferParams params;
    params.triggerMode = 1;
    params.triggerValue = -60.0f;
    params.triggerDelayUsecs = -500;
    params.sweepUsecs = 2000;
    params.referenceAmplitude = -20;
    params.startCentreKHz = params.stopCentreKHz = 2'441'000;
    SnapshotFile file;
    takeSnapshot(orvex, params, root / "triggered", file);
    ASSERT_FALSE(HasFatalFailure());
    const auto& x = file.channelA();
    const double perUs = file.sampleRateHz() / 1e6;
    ASSERT_GT(x.size(), 1900 * perUs) << "a 2 ms capture";
    auto mean = [&](double fromUs, double toUs) {
        const size_t a = static_cast<size_t>(fromUs * perUs), b = static_cast<size_t>(toUs * perUs);
        double p = 0;
        for (size_t k = a; k < b; ++k)
            p += std::norm(x[k]);
        return p / double(b - a);
    };
    const double trigger = x.size() / perUs - 1500;
    const double quiet = mean(trigger - 450, trigger - 50), pulse = mean(trigger, trigger + 45);
    EXPECT_GT(pulse, 100 * quiet) << "quiet " << quiet << ", pulse " << pulse;
    EXPECT_GT(mean(trigger + 955, trigger + 1045), 100 * quiet) << "the next pulse";
    EXPECT_LT(mean(trigger + 100, trigger + 900), pulse / 100) << "quiet between the pulses";
}

TEST_F(StreamsDaemonTest, SnapshotBufferCapturesCompleteWithTheirFiles)
{
    struct Case {
        uint32_t start, stop, step, count;
        uint64_t sweepUs;
    };
    const Case cases[] = {
        {2'412'000, 2'462'000, 12'500, 5, 100},
        {2'412'000, 2'462'000, 12'500, 5, 2000},
        {2'412'000, 2'462'000, 12'500, 5, 20000},
        {5'180'000, 5'180'000, 0, 2, 1000},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = root / ("snapshots" + std::to_string(n++));
        const std::wstring folderText = folder.wstring() + L"/";
        SnapshotBufferParams params;
        params.snapshotCount = c.count;
        params.sweepUsecs = c.sweepUs;
        params.referenceAmplitude = -20;
        params.startCentreKHz = c.start;
        params.stopCentreKHz = c.stop;
        params.stepCentreKHz = c.step;
        params.folder = folderText.c_str();
        // The statuses the callback hears, copied while the capture's record is valid.
        auto callback = std::make_shared<RecordingNotification>();
        std::mutex lock;
        std::vector<SnapShotCaptureInfo> statuses;
        RecordingNotification* heard = callback.get();
        callback->onNotify = [&, heard] {
            const auto* info = static_cast<const SnapShotCaptureInfo*>(heard->data);
            std::lock_guard<std::mutex> g(lock);
            if (info)
                statuses.push_back(*info);
        };
        orvex->startSnapshotCapture(&params, callback);
        const std::string what = std::to_string(c.start) + ".." + std::to_string(c.stop) + " kHz, " +
                                 std::to_string(c.sweepUs) + " us";
        const bool ended = waitUntil(
            [&] {
                std::lock_guard<std::mutex> g(lock);
                return !statuses.empty() && statuses.back().status != 0 && statuses.back().status != 1;
            },
            std::chrono::seconds(120));
        std::lock_guard<std::mutex> g(lock);
        ASSERT_TRUE(ended) << what << ": the capture did not end";
        EXPECT_EQ(statuses.back().status, 2) << what;
        EXPECT_EQ(statuses.back().completedCount, static_cast<int>(c.count)) << what;
        EXPECT_EQ(statuses.back().totalCount, static_cast<int>(c.count)) << what;
        int stored = 0;
        for (const SnapShotCaptureInfo& s : statuses)
            stored += s.status == 1;
        EXPECT_EQ(stored, static_cast<int>(c.count)) << what << ": one status a snapshot";
        // The archive holds the request's text and every snapshot file.
        int archives = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".zip" && fs::file_size(e.path()) > 0)
                ++archives;
        EXPECT_EQ(archives, 1) << what;
    }
}

TEST_F(StreamsDaemonTest, SnapshotOfTheSceneReadsBackItsStrongestEmitterAtItsFrequency)
{
    const auto emitters = steadyEmitters(LocalDaemon::scenePath());
    ASSERT_FALSE(emitters.empty());
    const auto strongest = *std::max_element(emitters.begin(), emitters.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
    // One snapshot centred on it, as long as a mains cycle so that a bursty oven is on in it.
    const uint32_t centreKHz = static_cast<uint32_t>(std::lround(strongest.first / 1e3));
    SnapshotBufferParams params;
    params.sweepUsecs = 20000;
    params.referenceAmplitude = -20;
    params.startCentreKHz = params.stopCentreKHz = centreKHz;
    SnapshotFile file;
    takeSnapshot(orvex, params, root / "snapshot", file);
    ASSERT_FALSE(HasFatalFailure());
    const double seconds = static_cast<double>(file.channelA().size()) / file.sampleRateHz();
    EXPECT_NEAR(seconds, 0.02, 0.002) << file.channelA().size() << " samples at " << file.sampleRateHz() << " Hz";

    // The samples' averaged spectrum peaks on the strongest emitter.
    constexpr int n = 256;
    fftw_complex* buffer = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    std::vector<double> power(n, 0.0);
    const auto& x = file.channelA();
    for (size_t at = 0; at + n <= x.size(); at += n) {
        for (int k = 0; k < n; ++k) {
            buffer[k][0] = x[at + k].real();
            buffer[k][1] = x[at + k].imag();
        }
        fftw_execute(plan);
        for (int k = 0; k < n; ++k)
            power[k] += buffer[k][0] * buffer[k][0] + buffer[k][1] * buffer[k][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(buffer);
    const int peak = static_cast<int>(std::max_element(power.begin(), power.end()) - power.begin());
    const double peakHz = centreKHz * 1e3 + (peak < n / 2 ? peak : peak - n) * static_cast<double>(file.sampleRateHz()) / n;
    const auto nearest = *std::min_element(emitters.begin(), emitters.end(), [&](const auto& a, const auto& b) {
        return std::abs(a.first - peakHz) < std::abs(b.first - peakHz);
    });
    EXPECT_EQ(nearest, strongest) << "peak at " << peakHz / 1e6 << " MHz";
    EXPECT_NEAR(peakHz, strongest.first, 6e6) << "within the oven's 12 MHz";
}

} // namespace
