// PvF and PvT streams as a client sees them on the simulated card: the real daemon on a free
// port, a master session over loopback, traces compared with the scene's emitters.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include "platform/card/SampleCodec.h"
#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void be16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void be32(Bytes& b, uint32_t v)
{
    be16(b, static_cast<uint16_t>(v >> 16));
    be16(b, static_cast<uint16_t>(v));
}

// A PvF open request's body (after the 4-byte header).
Bytes pvfBody(int32_t id, uint32_t centreKhz, uint32_t spanKhz, uint16_t points, uint8_t dec = 1, int8_t refDbm = -20,
              uint32_t updateUs = 50000, uint16_t alpha = 0x7FFF, uint8_t flags = 0, uint8_t trigType = 0,
              int32_t trigLevel128 = 0)
{
    Bytes b;
    be32(b, static_cast<uint32_t>(id));
    be32(b, centreKhz);
    be32(b, spanKhz);
    be32(b, updateUs);
    be16(b, points);
    b.push_back(dec);
    b.push_back(static_cast<uint8_t>(refDbm));
    be16(b, alpha);
    b.push_back(flags);
    b.push_back(trigType);
    be32(b, static_cast<uint32_t>(trigLevel128));
    return b;
}

// A PvT open request's body.
Bytes pvtBody(int32_t id, uint32_t centreKhz, uint32_t sweepUs, uint32_t rbwHz, uint16_t points, int8_t refDbm = -20,
              uint32_t updateUs = 20000, uint8_t trigType = 0, int32_t trigLevel128 = 0, int32_t delayUs = 0,
              uint8_t flags = 0, uint16_t alpha = 0x7FFF, uint8_t dec = 1)
{
    Bytes b;
    be32(b, static_cast<uint32_t>(id));
    be32(b, centreKhz);
    be32(b, sweepUs);
    be32(b, updateUs);
    be32(b, rbwHz);
    be16(b, points);
    b.push_back(dec);
    b.push_back(static_cast<uint8_t>(refDbm));
    be16(b, alpha);
    b.push_back(flags);
    b.push_back(trigType);
    be32(b, static_cast<uint32_t>(trigLevel128));
    be32(b, static_cast<uint32_t>(delayUs));
    return b;
}

std::vector<double> levels(const Bytes& r)
{
    std::vector<double> out;
    for (size_t i = 18; i + 1 < r.size(); i += 2)
        out.push_back(static_cast<int16_t>(nsi_Get16(r.data() + i)) / 128.0);
    return out;
}

class PvEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { setenv("TARNWICK_WD_LOG_ONLY", "1", 1); }
    void TearDown() override
    {
        daemon.stop();
        unsetenv("KESTRANE_SCENE");
        if (!sceneFile.empty())
            std::filesystem::remove(sceneFile);
    }
    void useScene(const std::string& text)
    {
        sceneFile = std::filesystem::temp_directory_path() / ("pv_scene_" + std::to_string(::getpid()) + ".scene");
        std::ofstream(sceneFile) << text;
        setenv("KESTRANE_SCENE", sceneFile.c_str(), 1);
    }
    L2MonitorClient daemon;
    std::string sceneFile;
};

// The level a PvF point reads for a noise-like emitter that is on: its power density times the
// point's noise bandwidth (the Hamming window's 1.363 bins).
double expectedPointDbm(const platform::SceneEmitter& e, double binHz)
{
    return e.powerDbm - 10 * std::log10(e.bandwidthHz / (binHz * 1.363));
}

const platform::SceneEmitter& emitterNamed(const platform::Scene& s, const std::string& name)
{
    for (const platform::SceneEmitter& e : s.emitters)
        if (e.name == name)
            return e;
    throw std::runtime_error("no emitter " + name);
}

// Traces of a PvF stream: the open reply's centre, span and points, then `count` traces.
struct PvfRun {
    double centreKhz = 0, spanKhz = 0;
    int points = 0;
    std::vector<std::vector<double>> traces;
    double pointKhz(int i) const { return centreKhz - spanKhz / 2 + (i + 0.5) * spanKhz / points; }
    int pointAt(double khz) const { return static_cast<int>(std::lround((khz - centreKhz + spanKhz / 2) / spanKhz * points - 0.5)); }
};

::testing::AssertionResult collect(L2MonitorClient& d, const Bytes& body, int count, PvfRun* run)
{
    if (!d.send(0x2020, body))
        return ::testing::AssertionFailure() << "send";
    Bytes r = d.next(0x2120);
    if (r.size() != 24 || recStatus(r) != 0)
        return ::testing::AssertionFailure() << "open refused";
    run->centreKhz = l2Get32(r, 12);
    run->spanKhz = l2Get32(r, 16);
    run->points = nsi_Get16(r.data() + 20);
    const uint32_t id = l2Get32(r, 8);
    while (static_cast<int>(run->traces.size()) < count) {
        Bytes t = d.next(0x2220, 30000);
        if (t.empty())
            return ::testing::AssertionFailure() << "no trace " << run->traces.size();
        if (l2Get32(t, 4) != id)
            continue;
        run->traces.push_back(levels(t));
        if (static_cast<int>(run->traces.back().size()) != run->points)
            return ::testing::AssertionFailure() << "trace of " << run->traces.back().size() << " points";
    }
    return ::testing::AssertionSuccess();
}

// The level an emitter shows while it is on: blocks of 16 points inside [lo, hi] kHz, each
// block's mean power in every trace; blocks within 6 dB of `expected` count as on (a bursty
// emitter is off in some dwells), and the median of those is the level. NaN when none is on.
double onLevel(const PvfRun& run, double loKhz, double hiKhz, double expected)
{
    std::vector<double> on;
    const int a = std::max(0, run.pointAt(loKhz)), b = std::min(run.points - 1, run.pointAt(hiKhz));
    for (const std::vector<double>& t : run.traces)
        for (int s = a; s + 16 <= b + 1; s += 16) {
            double mw = 0;
            for (int i = s; i < s + 16; ++i)
                mw += std::pow(10, t[i] / 10) / 16;
            const double db = 10 * std::log10(mw);
            if (db > expected - 6)
                on.push_back(db);
        }
    if (on.empty())
        return std::nan("");
    std::sort(on.begin(), on.end());
    return on[on.size() / 2];
}

double median(std::vector<double> v)
{
    if (v.empty())
        return std::nan("");
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// A narrow emitter's traces in [lo, hi] kHz: per trace the band's power (the points' sum over
// the window's noise bandwidth, so a tone and a wide emitter both read their whole power) and
// the strongest point; only traces whose band power is within 6 dB of `expected` count (the
// emitter is off in the others).
struct OvenTraces {
    std::vector<double> bandDbm, peakDbm;
};
OvenTraces ovenTraces(const PvfRun& run, double loKhz, double hiKhz, double expected)
{
    OvenTraces out;
    const int a = std::max(0, run.pointAt(loKhz)), b = std::min(run.points - 1, run.pointAt(hiKhz));
    for (const std::vector<double>& t : run.traces) {
        double mw = 0, peak = -1e9;
        for (int i = a; i <= b; ++i) {
            mw += std::pow(10, t[i] / 10);
            peak = std::max(peak, t[i]);
        }
        const double band = 10 * std::log10(mw / 1.363);
        if (band > expected - 6) {
            out.bandDbm.push_back(band);
            out.peakDbm.push_back(peak);
        }
    }
    return out;
}

TEST_F(PvEndToEnd, PvfOfTwoPointFourGigahertzShowsTheWifiChannelsAndTheOvenAtTheirLevels)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    PvfRun run;
    // 80 traces: the oven's band is visited once a trace, and the visits can keep near one phase of
    // its mains cycle for a while, so 40 traces once found the magnetron on in only three.
    ASSERT_TRUE(collect(daemon, pvfBody(5, 2450000, 100000, 1024), 80, &run));
    const platform::Scene scene = platform::SceneParser::load(platform::SceneParser::defaultScenePath());
    const double binHz = run.spanKhz * 1000 / run.points;
    struct Case {
        const char* name;
        double loMhz, hiMhz;  // the part of its band no stronger emitter shares
    };
    for (const Case& c : {Case{"ap-ch1", 2410.5, 2420.0}, Case{"ap-ch6", 2429.5, 2440.0}}) {
        const platform::SceneEmitter& e = emitterNamed(scene, c.name);
        const double want = expectedPointDbm(e, binHz);
        const double got = onLevel(run, c.loMhz * 1000, c.hiMhz * 1000, want);
        std::printf("%s: %.2f dBm a point, scene %.2f\n", c.name, got, want);
        EXPECT_NEAR(got, want, 1.5) << c.name;
    }
    // The oven's magnetron is a narrow carrier swept across a few megahertz: while it conducts,
    // a trace shows its whole power in the band, and nearly all of it in one or two points,
    // not spread over the band as a noise-like emitter of its width would be.
    const platform::SceneEmitter& oven = emitterNamed(scene, "oven");
    const OvenTraces o = ovenTraces(run, 2447000, 2457000, oven.powerDbm);
    std::printf("oven: %zu traces on, band %.2f dBm, peak point %.2f dBm, scene %.2f\n", o.bandDbm.size(), median(o.bandDbm),
                median(o.peakDbm), oven.powerDbm);
    ASSERT_GE(o.bandDbm.size(), 4u);
    EXPECT_NEAR(median(o.bandDbm), oven.powerDbm, 1.5);
    EXPECT_NEAR(median(o.peakDbm), oven.powerDbm, 2.5);
    // A noise-like emitter of the scene's width would read this per point.
    EXPECT_GT(median(o.peakDbm), expectedPointDbm(oven, binHz) + 12);
}


TEST_F(PvEndToEnd, PvfOfAToneGivesItsPointAndDecimationKeepsTheTraceShape)
{
    // A tone on the grid of a 20 MHz, 256-point trace (78.125 kHz points) ten points above centre.
    useScene("seed 7\nnoise -166\nemitter tone name=tone freq=2437.78125 power=-40\n");
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    PvfRun one, four;
    ASSERT_TRUE(collect(daemon, pvfBody(7, 2437000, 20000, 256), 6, &one));
    ASSERT_TRUE(collect(daemon, pvfBody(8, 2437000, 20000, 256, 4), 6, &four));
    ASSERT_EQ(one.points, four.points);
    const int want = one.pointAt(2437781.25);
    for (const PvfRun* run : {&one, &four}) {
        for (const std::vector<double>& t : run->traces) {
            const int peak = static_cast<int>(std::max_element(t.begin(), t.end()) - t.begin());
            EXPECT_NEAR(peak, want, 1);
            EXPECT_NEAR(t[peak], -40.0, 1.5);
        }
    }
    // Decimation divides the sending only: the same shape, point for point, the noise included.
    std::vector<double> a(one.points, 0), b(one.points, 0);
    for (size_t k = 0; k < one.traces.size(); ++k)
        for (int i = 0; i < one.points; ++i) {
            a[i] += std::pow(10, one.traces[k][i] / 10) / one.traces.size();
            b[i] += std::pow(10, four.traces[k][i] / 10) / four.traces.size();
        }
    // The floor away from the tone, in four quarters: the streams' fine offsets differ (every
    // fourth trace is sent), so the floor's leakage does too, by a few dB; unproduced samples
    // would show as tens of dB.
    for (int q = 0; q < 4; ++q) {
        double ma = 0, mb = 0;
        for (int i = q * one.points / 4; i < (q + 1) * one.points / 4; ++i) {
            if (std::abs(i - want) <= 3)
                continue;
            ma += a[i];
            mb += b[i];
        }
        EXPECT_NEAR(10 * std::log10(ma), 10 * std::log10(mb), 5.0) << "quarter " << q;
    }
}

TEST_F(PvEndToEnd, AProbeLeavesNoStreamAndTheHundredAndTwentyNinthStreamIsRefused)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    ASSERT_TRUE(daemon.send(0x2020, pvfBody(0, 2437000, 20000, 0)));
    Bytes r = daemon.next(0x2120);
    ASSERT_EQ(24u, r.size());
    EXPECT_EQ(0, recStatus(r));
    EXPECT_EQ(256, nsi_Get16(r.data() + 20));  // the resolved point count
    EXPECT_GT(l2Get32(r, 16), 0u);
    std::map<uint16_t, size_t> seen;
    daemon.drain(1500, &seen);
    EXPECT_EQ(0u, seen[0x2220]);
    // 128 narrow streams that update once a second, then one more.
    for (int k = 0; k < 128; ++k)
        ASSERT_TRUE(daemon.send(0x2020, pvfBody(100 + k, 2412000 + 500 * k, 5000, 64, 1, -20, 2000000)));
    int accepted = 0;
    for (int k = 0; k < 128; ++k) {
        Bytes rr = daemon.next(0x2120);
        ASSERT_EQ(24u, rr.size());
        accepted += recStatus(rr) == 0;
    }
    EXPECT_EQ(128, accepted);
    ASSERT_TRUE(daemon.send(0x2021, pvtBody(400, 2437000, 1000, 1000000, 100)));
    r = daemon.next(0x2121);
    ASSERT_EQ(24u, r.size());
    EXPECT_EQ(0x2F13, recStatus(r));
}

// PvT traces of `count` sweeps; levels in dBm (0x7FFF kept as +255.99).
std::vector<std::vector<double>> pvtTraces(L2MonitorClient& d, const Bytes& body, int count, std::vector<uint64_t>* stamps,
                                           uint32_t* rbwHz = nullptr)
{
    std::vector<std::vector<double>> out;
    if (!d.send(0x2021, body))
        return out;
    Bytes r = d.next(0x2121);
    if (r.size() != 24 || recStatus(r) != 0)
        return out;
    if (rbwHz)
        *rbwHz = l2Get32(r, 16);
    const uint32_t id = l2Get32(r, 8);
    while (static_cast<int>(out.size()) < count) {
        Bytes t = d.next(0x2221, 30000);
        if (t.empty())
            break;
        if (l2Get32(t, 4) != id)
            continue;  // a stream closed a moment ago
        out.push_back(levels(t));
        if (stamps)
            stamps->push_back(l2Get64(t, 8));
    }
    return out;
}

// Bursts of a PvT trace: [first, end) runs of points at or above half the bursts' power (a
// point the burst covers for more than half its time), gaps of a point or two closed.
std::vector<std::pair<int, int>> bursts(const std::vector<double>& t)
{
    const double hi = *std::max_element(t.begin(), t.end());
    std::vector<double> on;
    for (double v : t)
        if (v > hi - 10)
            on.push_back(v);
    std::sort(on.begin(), on.end());
    const double level = on[on.size() / 2] - 3.01;
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < static_cast<int>(t.size());) {
        if (t[i] < level) {
            ++i;
            continue;
        }
        int j = i;
        while (j < static_cast<int>(t.size()) && t[j] >= level)
            ++j;
        if (!out.empty() && i - out.back().second <= 2)
            out.back().second = j;
        else
            out.push_back({i, j});
        i = j;
    }
    return out;
}

TEST_F(PvEndToEnd, PvtOfTheRadarAndAWifiAccessPointShowsTheirPeriodAndDuty)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    const platform::Scene scene = platform::SceneParser::load(platform::SceneParser::defaultScenePath());
    struct Case {
        const char* name;
        uint32_t sweepUs;
    };
    int id = 20;
    for (const Case& c : {Case{"radar", 5000}, Case{"ap-ch1", 10000}}) {
        const platform::SceneEmitter& e = emitterNamed(scene, c.name);
        std::vector<std::vector<double>> traces =
            pvtTraces(daemon, pvtBody(id, static_cast<uint32_t>(e.frequencyHz / 1000), c.sweepUs, 5000000, 1000), 3, nullptr);
        ASSERT_EQ(3u, traces.size()) << c.name;
        const double pointUs = c.sweepUs / 1000.0;
        const double period = e.periodS * 1e6 / pointUs, on = e.duty * e.periodS * 1e6 / pointUs;
        // The widths of the whole bursts and the spacing of their starts over the traces: their
        // medians give the duty and period (a capture that a loaded host disturbed now and then
        // does not decide it).
        std::vector<double> widths, spacings;
        std::string shapes;
        for (const std::vector<double>& t : traces) {
            std::vector<std::pair<int, int>> b = bursts(t);
            // Whole bursts only: one cut by the capture's ends says nothing of its edges.
            if (!b.empty() && b.front().first == 0)
                b.erase(b.begin());
            if (!b.empty() && b.back().second == static_cast<int>(t.size()))
                b.pop_back();
            // Nor pieces under half a burst: a starved host that drops a dwell's pre-processing
            // leaves a burst in fragments.
            std::erase_if(b, [&](const std::pair<int, int>& r) { return r.second - r.first < std::max(on, 1.0) / 2; });
            ASSERT_GE(b.size(), 2u) << c.name;
            for (size_t k = 0; k < b.size(); ++k) {
                shapes += " [" + std::to_string(b[k].first) + "," + std::to_string(b[k].second) + ")";
                widths.push_back(b[k].second - b[k].first);
                if (k > 0)
                    spacings.push_back(b[k].first - b[k - 1].first);
            }
            shapes += " |";
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        EXPECT_NEAR(median(widths), std::max(on, 1.0), 1.0) << c.name << shapes;
        // An access point's bursts wait a back-off of 0..CW slots of 20 us: its starts are a
        // period apart give or take the difference of two back-offs.
        const double backoffPoints = e.kind == platform::SceneEmitter::Kind::Wifi ? e.contentionWindow * 20.0 / pointUs : 0;
        EXPECT_NEAR(median(spacings), period, 1.0 + backoffPoints / 2) << c.name << shapes;
        for (double sp : spacings)
            EXPECT_NEAR(sp, period, 1.0 + backoffPoints) << c.name << shapes;
        daemon.send(0x2012, [id] { Bytes b; be32(b, id); return b; }());
        ++id;
    }
}

TEST_F(PvEndToEnd, PvtTriggerDelayFillsAndTimeStampsAreChipTicks)
{
    useScene("seed 9\nnoise -166\nemitter tone name=tone freq=2437 power=-40\n"
             "emitter radar name=radar freq=5500 bw=2000 power=-50 duty=0.1 period=1000 offset=300\n");
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    // A tone always above the trigger level: the trace starts 10 points (50 us) before it.
    std::vector<std::vector<double>> tone =
        pvtTraces(daemon, pvtBody(30, 2437000, 5000, 5000000, 1000, -20, 20000, 1, -60 * 128, -50), 2, nullptr);
    ASSERT_EQ(2u, tone.size());
    for (const std::vector<double>& t : tone) {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(0x7FFF / 128.0, t[i]) << i;
        for (size_t i = 10; i < t.size(); ++i)
            ASSERT_NEAR(t[i], -40, 2.0) << i;
    }
    daemon.send(0x2012, [] { Bytes b; be32(b, 30); return b; }());
    // The radar's pulses trigger: point 10 is the pulse, and the time stamp puts it at its tick.
    // A pulse that rose within the capture's first 10 points leaves points in front filled; the
    // time stamp is then that of the first captured point, after the fill. Which case a trace is
    // depends on where the dwell fell, so both are taken.
    std::vector<uint64_t> stamps;
    std::vector<std::vector<double>> radar =
        pvtTraces(daemon, pvtBody(31, 5500000, 5000, 5000000, 1000, -20, 20000, 1, -70 * 128, -50), 3, &stamps);
    ASSERT_EQ(3u, radar.size());
    const uint64_t periodTicks = 1000 * 40, offsetTicks = 300 * 40, pointTicks = 5 * 40;
    for (size_t k = 0; k < radar.size(); ++k) {
        int filled = 0;
        while (filled < 10 && radar[k][filled] == 0x7FFF / 128.0)
            ++filled;
        // Point 10 is the first at the trigger level (-70 dBm). The 1 us pulse gives a 5 us point
        // up to -57 dBm, less when it straddles two points.
        EXPECT_GE(radar[k][10], -70.5) << k;
        if (filled <= 8) {
            EXPECT_LT(radar[k][8], -75) << k;
        }
        // The daemon's chip time runs 2^32 ahead of the card's counter (its high word starts at 1);
        // the scene's time is the card's.
        const uint64_t cardTick = stamps[k] - (uint64_t(1) << 32);
        const int64_t at =
            static_cast<int64_t>((cardTick + (10 - filled) * pointTicks) % periodTicks) - int64_t(offsetTicks);
        EXPECT_LE(std::llabs(at), int64_t(pointTicks)) << "trace " << k << " at tick " << stamps[k] << ", "
                                                       << filled << " points filled";
    }
}


Bytes idBody(int32_t id)
{
    Bytes b;
    be32(b, static_cast<uint32_t>(id));
    return b;
}

// A snapshot request's body: stream id, centre, capture time, gain 127 (automatic), trigger mode,
// antenna 0, trigger level and offset.
Bytes snapshotBody(int32_t id, uint32_t centreKhz, uint32_t captureUs, uint8_t mode, uint32_t level, int32_t offsetUs)
{
    Bytes b;
    be32(b, static_cast<uint32_t>(id));
    be32(b, centreKhz);
    be32(b, captureUs);
    b.push_back(127);
    b.push_back(mode);
    b.push_back(0);
    b.push_back(0);
    be32(b, level);
    be32(b, static_cast<uint32_t>(offsetUs));
    return b;
}

// A 50 us pulse every millisecond at 2441.3 MHz and a carrier at 2440.7 MHz: each the other's
// mirror about the 2441 MHz tuning step between them.
const char* kPulseAndCarrierScene = "seed 11\nnoise -166\n"
                                    "emitter tone name=pulses freq=2441.3 power=-40 duty=5 period=1000\n"
                                    "emitter tone name=carrier freq=2440.7 power=-50\n";

TEST_F(PvEndToEnd, TriggeredRequestsWorkOrAreRefusedAndTheDaemonKeepsServing)
{
    useScene(kPulseAndCarrierScene);
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    const int32_t minus60 = -60 * 128;
    struct Case {
        uint16_t type;     // 0x2020 PvF, 0x2021 PvT, 0x201F snapshot
        uint8_t trigger;   // trigger type (snapshot: mode)
        uint8_t flags;     // 0x80 single shot
        uint32_t updateUs;
        uint32_t level;    // trigger level word
    };
    const uint32_t zeroExtended = static_cast<uint16_t>(int16_t(minus60));
    const Case cases[] = {
        {0x2021, 0, 0, 50000, 0},          {0x2021, 1, 0, 50000, uint32_t(minus60)},
        {0x2021, 1, 0x80, 500000, zeroExtended}, {0x2021, 2, 0, 500000, uint32_t(minus60)},
        {0x2021, 2, 0x80, 2000000, zeroExtended}, {0x2021, 3, 0, 2000000, uint32_t(minus60)},
        {0x2020, 0, 0, 50000, 0},          {0x2020, 1, 0, 500000, zeroExtended},
        {0x2020, 2, 0, 500000, uint32_t(minus60)}, {0x2020, 2, 0x80, 2000000, zeroExtended},
        {0x2020, 3, 0, 2000000, 0},
        {0x201F, 0, 0, 0, 0},              {0x201F, 1, 0, 0, uint32_t(minus60)},
        {0x201F, 2, 0, 0, uint32_t(minus60)}, {0x201F, 2, 0, 0, zeroExtended},
        {0x201F, 3, 0, 0, uint32_t(minus60)},
    };
    int32_t id = 50;
    for (const Case& c : cases) {
        ++id;
        const std::string what = "type " + std::to_string(c.type) + " trigger " + std::to_string(c.trigger) + " flags " +
                                 std::to_string(c.flags) + " update " + std::to_string(c.updateUs);
        Bytes body;
        uint16_t replyType = c.type + 0x100, dataType = c.type + 0x200;
        if (c.type == 0x2021)
            body = pvtBody(id, 2441300, 2000, 200000, 200, -20, c.updateUs, c.trigger, int32_t(c.level), -100, c.flags);
        else if (c.type == 0x2020)
            body = pvfBody(id, 2441000, 5000, 100, 1, -20, c.updateUs, 0x7FFF, c.flags, c.trigger, int32_t(c.level));
        else
            body = snapshotBody(id, 2441000, 2000, c.trigger, c.level, -500);
        // The daemon takes one snapshot at a time: the one before may still be finishing.
        Bytes r;
        for (int attempt = 0; attempt < 50; ++attempt) {
            ASSERT_TRUE(daemon.send(c.type, body)) << what;
            r = daemon.next(replyType, 10000);
            if (c.type != 0x201F || recStatus(r) != 0x0F03)
                break;
            daemon.drain(100);
        }
        ASSERT_GE(r.size(), 8u) << what;
        const uint16_t status = recStatus(r);
        if (status != 0) {
            // Refused: an answer, and nothing else from the stream.
            EXPECT_EQ(0x2F14, status) << what;
        } else {
            // A triggered stream sends once a sweep has armed its trigger and a later one fired it:
            // at most one sweep per update period, and fewer when load makes the scheduler slip.
            bool got = false;
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                 !got && std::chrono::steady_clock::now() < end;) {
                const Bytes d = daemon.next(dataType, 1000);
                got = !d.empty() && l2Get32(d, 4) == uint32_t(id);
            }
            EXPECT_TRUE(got) << what << ": accepted, but no record";
        }
        if (c.type != 0x201F || status == 0)
            daemon.send(0x2012, idBody(id));
        // The daemon still answers: a probe gets its resolved reply.
        ASSERT_TRUE(daemon.send(0x2020, pvfBody(0, 2441000, 5000, 0))) << what;
        const Bytes probe = daemon.next(0x2120, 10000);
        ASSERT_EQ(24u, probe.size()) << what << ": the daemon stopped answering";
        EXPECT_EQ(0, recStatus(probe)) << what;
    }
    EXPECT_EQ(0, ::kill(daemon.pid(), 0));
    EXPECT_EQ(std::string::npos, daemon.logs(200000).find("FatalError:("));
}

uint32_t le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A snapshot waiting for the receiver's trigger: 50 us pulses every millisecond, nothing else on
// the air. Taken 500 us before the trigger for 2 ms, the capture is quiet until the pulse that
// triggered it, which lies 1,500 us before its end, and shows the next pulse a millisecond later.
// The card takes the trigger only once it holds the 500 us before it, wherever the dwell starts
// between the pulses, so the capture always holds its whole 2 ms.
TEST_F(PvEndToEnd, ATriggeredSnapshotHoldsThePulseThatTriggeredItWithWhatCameBefore)
{
    useScene("seed 12\nnoise -166\nemitter tone name=pulses freq=2441.3 power=-30 duty=5 period=1000\n");
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    const int32_t id = 77;
    ASSERT_TRUE(daemon.send(0x201F, snapshotBody(id, 2441000, 2000, 2, uint32_t(-60 * 128), -500)));
    const Bytes r = daemon.next(0x211F, 10000);
    ASSERT_GE(r.size(), 8u);
    ASSERT_EQ(0, recStatus(r)) << "the trigger is refused";
    // The capture's records, in order, until the last.
    Bytes capture;
    for (bool more = true; more;) {
        const Bytes d = daemon.next(0x221F, 60000);
        ASSERT_GT(d.size(), 10u) << "the capture did not come";
        if (l2Get32(d, 4) != uint32_t(id))
            continue;
        more = d[9] & 0x80;
        capture.insert(capture.end(), d.begin() + 10, d.end());
    }
    daemon.send(0x2012, idBody(id));
    ASSERT_GE(capture.size(), 80u);
    ASSERT_EQ(le32(capture, 0), 0x12345678u);
    const unsigned width = capture[8] & 0x1F;
    const uint32_t samples = le32(capture, 20), rate = le32(capture, 60);
    ASSERT_TRUE(width == 8 || width == 10 || width == 12 || width == 16) << width;
    const size_t at = capture[4] * 4 + le32(capture, 16) * 24 + le32(capture, 12) * 44 + (le32(capture, 76) & 0x7FFFFFFF) * 16;
    platform::SampleCodec codec(width == 8 ? 0 : width == 10 ? 1 : width == 12 ? 2 : 3);
    std::vector<double> power;
    for (size_t k = at; power.size() < samples && k + 4 <= capture.size(); k += 4) {
        codec.pushWord(le32(capture, k));
        while (codec.canPop() && power.size() < samples) {
            const platform::IqSample s = codec.pop();
            power.push_back(double(s.i) * s.i + double(s.q) * s.q);
        }
    }
    ASSERT_EQ(power.size(), samples);
    const double perUs = rate / 1e6;
    ASSERT_GT(samples, 1900 * perUs) << "a 2 ms capture";
    auto mean = [&](double fromUs, double toUs) {
        const size_t a = static_cast<size_t>(fromUs * perUs), b = static_cast<size_t>(toUs * perUs);
        double p = 0;
        for (size_t k = a; k < b; ++k)
            p += power[k];
        return p / double(b - a);
    };
    // Times from the trigger, which lies 1,500 us before the capture's end.
    const double trigger = samples / perUs - 1500;
    // The trigger may be taken inside a pulse that was on when the card became ready.
    const double quiet = mean(trigger - 450, trigger - 50), pulse = mean(trigger, trigger + 45);
    EXPECT_GT(pulse, 100 * std::max(quiet, 1.0)) << "quiet " << quiet << ", pulse " << pulse;
    EXPECT_GT(mean(trigger + 955, trigger + 1045), 100 * std::max(quiet, 1.0)) << "the next pulse";
    EXPECT_LT(mean(trigger + 100, trigger + 900), pulse / 100) << "quiet between the pulses";
}

TEST_F(PvEndToEnd, PvtMeasuresTheRequestedFrequencyOffTheTuningGrid)
{
    useScene(kPulseAndCarrierScene);
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    // 200 kHz resolution, 10 us points over 4 ms: four pulses of five points each.
    const std::vector<std::vector<double>> atPulses =
        pvtTraces(daemon, pvtBody(60, 2441300, 4000, 200000, 400), 3, nullptr);
    ASSERT_EQ(3u, atPulses.size());
    for (const std::vector<double>& t : atPulses) {
        std::vector<double> sorted = t;
        std::sort(sorted.begin(), sorted.end());
        // 5 % of the points are pulse: the top few read the pulses' level, the median the floor,
        // far below the carrier 600 kHz away.
        EXPECT_NEAR(sorted[sorted.size() - 5], -40, 1.0);
        EXPECT_LT(sorted[sorted.size() / 2], -65);
    }
    daemon.send(0x2012, idBody(60));
    const std::vector<std::vector<double>> atCarrier =
        pvtTraces(daemon, pvtBody(61, 2440700, 4000, 200000, 400), 3, nullptr);
    ASSERT_EQ(3u, atCarrier.size());
    for (const std::vector<double>& t : atCarrier) {
        const double lo = *std::min_element(t.begin(), t.end()), hi = *std::max_element(t.begin(), t.end());
        EXPECT_GT(lo, -53) << "the carrier at every point";
        EXPECT_LT(hi, -49) << "no pulse";
        EXPECT_NEAR(median(t), -50, 1.0);
    }
}

TEST_F(PvEndToEnd, PvtReadsAToneWithinADecibelAtEveryResolutionBandwidth)
{
    // Off the tuning grid, so the card's offset at 0 Hz lies outside the narrow filters.
    for (const int level : {-20, -40, -60}) {
        useScene("seed 12\nnoise -166\nemitter tone name=tone freq=2441.3 power=" + std::to_string(level) + "\n");
        L2MonitorClient d;  // a daemon of its own for each level
        ASSERT_TRUE(d.start(TARNWICK2_PATH)) << d.error();
        int32_t id = 70;
        for (const uint32_t rbw : {50000u, 100000u, 200000u, 500000u, 1000000u, 2000000u, 5000000u, 10000000u,
                                   40000000u}) {
            uint32_t resolved = 0;
            const std::vector<std::vector<double>> traces =
                pvtTraces(d, pvtBody(id, 2441300, 2000, rbw, 100), 2, nullptr, &resolved);
            ASSERT_EQ(2u, traces.size()) << level << " dBm at " << rbw << " Hz\n" << d.logs();
            for (const std::vector<double>& t : traces) {
                std::printf("%d dBm, %u Hz: %.2f dBm\n", level, resolved, median(t));
                EXPECT_NEAR(median(t), level, 1.0) << level << " dBm at " << resolved << " Hz";
            }
            d.send(0x2012, idBody(id++));
        }
    }
}

}  // namespace

// A hardware-triggered PvT over 50 us pulses of -40 dBm every millisecond, nothing else on the
// air: at every trigger level the pulses cross, each trace holds the pulse that triggered it at
// the trigger delay's place (the pulse starts -delay after the trace's first point); above the
// pulses nothing triggers and nothing is sent.
TEST_F(PvEndToEnd, AHardwareTriggeredPvtHoldsItsTriggeringPulseAtTheDelaysPlace)
{
    useScene("seed 12\nnoise -166\nemitter tone name=pulses freq=2441.3 power=-40 duty=5 period=1000\n");
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    const int pointUs = 5, points = 100;  // a 500 us trace
    int32_t id = 300;
    for (int level : {-80, -60, -45, -30}) {
        for (int delayUs : {-100, 0, 20}) {
            ++id;
            SCOPED_TRACE("level " + std::to_string(level) + " dBm, delay " + std::to_string(delayUs) + " us");
            ASSERT_TRUE(daemon.send(0x2021, pvtBody(id, 2441300, pointUs * points, 1000000, points, -20, 200000, 2,
                                                    level * 128, delayUs)));
            const Bytes r = daemon.next(0x2121);
            ASSERT_EQ(24u, r.size());
            if (recStatus(r) != 0) {
                EXPECT_EQ(0x2F14, recStatus(r));
                continue;
            }
            std::vector<std::vector<double>> traces;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(level > -40 ? 3 : 60);
            while (traces.size() < 3 && std::chrono::steady_clock::now() < end) {
                const Bytes t = daemon.next(0x2221, 1000);
                if (!t.empty() && l2Get32(t, 4) == uint32_t(id))
                    traces.push_back(levels(t));
            }
            if (level > -40) {
                EXPECT_TRUE(traces.empty()) << "a trace with nothing over the trigger level";
            } else {
                ASSERT_EQ(3u, traces.size()) << daemon.logs();
                // The pulse's first whole point and the points it covers; quiet before it.
                const int first = (-delayUs + pointUs - 1) / pointUs;
                for (size_t k = 0; k < traces.size(); ++k) {
                    const std::vector<double>& t = traces[k];
                    ASSERT_EQ(size_t(points), t.size());
                    std::string shape;
                    for (double v : t)
                        shape += v > -50 ? '#' : '.';
                    for (int i = std::max(first, 0); i < std::min(first + 50 / pointUs - 1, points); ++i)
                        EXPECT_NEAR(t[i], -40, 3.0) << "trace " << k << " point " << i << " " << shape;
                    for (int i = std::max(first - 10, 0); i < first - 1; ++i)
                        EXPECT_LT(t[i], -60) << "trace " << k << " point " << i << " " << shape;
                }
            }
            daemon.send(0x2012, idBody(id));
        }
    }
}
