// The spectrum plots on the analysis library, the sensor link and the local daemon on its simulated
// card with the default scene: the plots of 2.4 GHz draw their trace's peak where the scene's strong
// emitters are, and the power-vs-time plot on the 5 GHz radar draws its pulses a period apart.

#include "kestrane/src/plots/CPlotWndPvF.h"
#include "kestrane/src/plots/CPlotWndPvT.h"
#include "kestrane/src/plots/CPlotWndRTFFT.h"
#include "kestrane/src/plots/OrvexGraphEnvironment.h"
#include "kestrane/src/plots/TraceColours.h"
#include "kestrane/src/plots/tests/LiveSceneSupport.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plots {
namespace {

using namespace plots::testing;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class PlotsLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        ASSERT_NE(daemon.port(), 0);
    }
    void TearDown() override {
        window.reset();
        pvf.reset();
        pvt.reset();
        if (orvex) {
            orvex->stopSensor();
            shutdownOrvex(orvex);
        }
    }

    // Trivial callback for the session's own notifications.
    struct Quiet : NotificationCallback {
        void notify() override {}
    };

    void MonitorTwoPointFour() { Monitor({2400000000LL, 2483500000LL, L"2.4 GHz"}, 6, 2426000000LL, 2448000000LL); }

    // The library on the local daemon, monitoring one band with one channel, and the graphs'
    // environment over it.
    void Monitor(orvex::RfRange band, int channel, std::int64_t channelLow, std::int64_t channelHigh) {
        orvex = initOrvex(std::make_shared<Quiet>(), nullptr);
        ASSERT_NE(orvex, nullptr);
        bool master = false;
        ASSERT_EQ(orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        if (orvex->getRadioBandCount() == 0)
            GTEST_SKIP() << "the local daemon answers no radio bands";
        // The band's air-quality stream needs a channel on the sensor: without one, monitoring fails.
        orvex->addChannel(channel, channelLow, channelHigh, std::to_wstring(channel).c_str());
        orvex::RfRange range[1] = {band};
        ASSERT_TRUE(orvex->monitorBands(range, 1));
        const orvex::MonitoredBand* monitored = orvex->getMonitoredBand(0);
        ASSERT_NE(monitored, nullptr);
        bands.band.id = band.name;
        bands.band.startHz = monitored->low;
        bands.band.endHz = monitored->high;
        ASSERT_TRUE(orvex->getBandResBWHz(0, &bands.band.resBwHz));
        ASSERT_GT(bands.band.resBwHz, 0);
        bands.band.runtimeId = 0;
        bands.band.monitored = true;
        env = std::make_unique<OrvexGraphEnvironment>(orvex, &bands, OrvexGraphEnvironment::Options{});
    }

    // Where the trace of row drawn in image peaks near each strong emitter of the scene: in the
    // data within one bin of the emitter's band and at least 8 dB over the floor, and in the
    // picture at that point's column and level.
    // The search reaches margin beyond each side of the emitter's band, short of other emitters' bands.
    void ExpectPeaksAtStrongEmitters(CPlotWndCfx& w, int row, const QImage& image, double margin = 3e6) {
        const auto& m = w.Chart().model();
        const CGraphSettings& s = w.GetSettings();
        const int n = s.GetTraceSettings(row)->GetPointCount();
        ASSERT_GT(n, 100);
        const double bin = static_cast<double>(s.GetRBW());
        std::vector<double> levels;
        for (int k = 0; k < n; ++k)
            levels.push_back(m.value(row, k));
        // Most of the band is busy in this scene: the floor is the level below which a tenth of it lies.
        std::vector<double> sorted = levels;
        std::nth_element(sorted.begin(), sorted.begin() + n / 10, sorted.end());
        const double floorDbm = sorted[static_cast<std::size_t>(n / 10)];

        const QPoint origin = w.Chart().mapTo(&w, QPoint(0, 0));
        const QRect plot = w.Chart().plotArea().translated(origin);
        const QColor trace = QColour(TraceColours::ForRow(row));
        for (const char* name : {"ap-ch1", "oven"}) {
            SCOPED_TRACE(name);
            Emitter e;
            ASSERT_TRUE(findEmitter(name, e));
            const double lo = e.centreHz - e.bandwidthHz / 2, hi = e.centreHz + e.bandwidthHz / 2;
            // The search stops a bin short of another emitter's band beyond this one's edges: the cordless
            // phone a megahertz above ap-ch1 can outshine it in a short average or a max hold.
            double loReach = lo - margin, hiReach = hi + margin;
            for (const Emitter& o : sceneEmitters()) {
                const double olo = o.centreHz - o.bandwidthHz / 2, ohi = o.centreHz + o.bandwidthHz / 2;
                if (o.name == name || (olo >= lo && ohi <= hi))
                    continue;
                if (olo > hi)
                    hiReach = std::min(hiReach, std::max(hi, olo - bin));
                else if (ohi > hi)
                    hiReach = hi;
                if (ohi < lo)
                    loReach = std::max(loReach, std::min(lo, ohi + bin));
                else if (olo < lo)
                    loReach = lo;
            }
            // In the data: the highest point near the emitter lies in its band, within one bin.
            int best = -1;
            for (int k = 0; k < n; ++k) {
                const double x = m.xValue(row, k);
                if (x >= loReach && x <= hiReach &&
                    (best < 0 || levels[static_cast<std::size_t>(k)] > levels[static_cast<std::size_t>(best)]))
                    best = k;
            }
            ASSERT_GE(best, 0);
            EXPECT_GE(m.xValue(row, best), lo - bin);
            EXPECT_LE(m.xValue(row, best), hi + bin);
            EXPECT_GE(levels[static_cast<std::size_t>(best)], floorDbm + 8) << "floor " << floorDbm;

            // In the picture: the trace passes through that point, and nothing near the emitter is drawn
            // higher. The columns searched for anything higher keep a bin and a pixel inside the data's
            // search, so that no line from a point beyond it rises into them; at the point itself such a
            // line may (the point at the band's edge, a higher one just beyond it).
            const double slack = bin + bands.band.spanHz() / plot.width();
            QPoint peak, a, b;
            ASSERT_TRUE(w.Chart().valueToPixel(m.xValue(row, best), levels[static_cast<std::size_t>(best)], peak));
            peak += origin;
            ASSERT_TRUE(w.Chart().valueToPixel(loReach + slack, -100, a));
            ASSERT_TRUE(w.Chart().valueToPixel(hiReach - slack, -100, b));
            const int none = 1 << 20;
            int highest = none;
            for (int x = a.x() + origin.x(); x <= b.x() + origin.x(); ++x) {
                const int y = TopmostOf(image, x, trace, plot.top(), plot.bottom());
                if (y >= 0)
                    highest = std::min(highest, y);
            }
            bool throughPeak = false;
            for (int x = peak.x() - 1; x <= peak.x() + 1; ++x)
                for (int y = std::max(plot.top(), peak.y() - 2); y <= std::min(plot.bottom(), peak.y() + 2); ++y)
                    throughPeak = throughPeak || Near(image.pixelColor(x, y), trace);
            auto level = [&](int k) { return k >= 0 && k < n ? levels[static_cast<std::size_t>(k)] : 0.0; };
            EXPECT_TRUE(throughPeak) << "the trace reaches the peak's level " << levels[static_cast<std::size_t>(best)]
                                     << " dBm at pixel " << peak.x() << "," << peak.y() << " (neighbours " << level(best - 1)
                                     << ", " << level(best + 1) << " dBm)";
            EXPECT_GE(highest, peak.y() - 2) << "nothing near the emitter is drawn above its peak";
        }
    }

    ConsoleEnvironment console;
    LocalDaemon daemon; // the daemon's own ports while the test runs
    Orvex* orvex = nullptr;
    LiveBands bands;
    std::unique_ptr<OrvexGraphEnvironment> env;
    std::unique_ptr<CPlotWndRTFFT> window;
    std::unique_ptr<CPlotWndPvF> pvf;
    std::unique_ptr<CPlotWndPvT> pvt;
};

TEST_F(PlotsLiveTest, RealTimeFftOfTwoPointFourGigahertzPeaksAtTheScenesStrongEmitters) {
    ASSERT_NO_FATAL_FAILURE(MonitorTwoPointFour());
    if (IsSkipped())
        return;
    window = std::make_unique<CPlotWndRTFFT>(*env);
    CPlotWndRTFFT& w = *window;
    w.Create();
    w.resize(1000, 520);
    w.show();
    // The average trace (row 1) alone: a strong emitter stands out of it as its duty cycle allows.
    w.GetSettings().GetTraceSettings(0)->SetOn(false);
    w.GetSettings().GetTraceSettings(1)->SetOn(true);
    w.GetSettings().SetRefLevel(-30);
    w.GetSettings().SetVScale(10);
    w.ExecuteCommand(cmd::kScaleChanged, 0);
    ASSERT_EQ(w.ExecuteCommand(cmd::kRestartAll, 0), 1);
    ASSERT_NE(w.Stream(1), nullptr);
    EXPECT_EQ(w.Stream(1)->getFftType(), 0);

    // A few sweeps in, the first one begun before the buffer left out.
    ASSERT_TRUE(ProcessUntil([&] { return w.Stream(1)->getSweepCount() >= 4 && w.GetTraceStatus(1) == 1; },
                             std::chrono::seconds(120)))
        << "sweeps in 120 s";
    w.TickUpdateTimer();
    const QImage image = w.grab().toImage();
    SaveScreen(image, "plots_rtfft_live_2g4");

    const CGraphSettings& s = w.GetSettings();
    const int n = s.GetTraceSettings(1)->GetPointCount();
    const double bin = static_cast<double>(s.GetRBW());
    EXPECT_NEAR(s.GetStartFreq() + (n - 1) * bin, static_cast<double>(s.GetStopFreq()), 2 * bin)
        << "the window's points step by the band's RBW";
    ExpectPeaksAtStrongEmitters(w, 1, image);
}

// The power-vs-frequency plot on the library's software sweeps: the window adopts the stream the
// library opened, and its max-hold trace peaks at the strong emitters as the real-time FFT does.
TEST_F(PlotsLiveTest, PowerVersusFrequencyOfTwoPointFourGigahertzPeaksAtTheScenesStrongEmitters) {
    ASSERT_NO_FATAL_FAILURE(MonitorTwoPointFour());
    if (IsSkipped())
        return;
    pvf = std::make_unique<CPlotWndPvF>(*env);
    CPlotWndPvF& w = *pvf;
    w.Create();
    w.resize(1000, 520);
    w.show();
    CPlotSettingsPvF& s = w.PvfSettings();
    // Max hold on row 0 alone: the bursty emitters are caught over a few sweeps.
    s.GetTraceSettings(0)->SetOn(true);
    s.GetTraceSettings(0)->SetTraceType(2);
    for (int row = 1; row < s.GetTraceCount(); ++row)
        s.GetTraceSettings(row)->SetOn(false);
    s.SetRefLevel(-30);
    s.SetVScale(10);
    w.ExecuteCommand(cmd::kScaleChanged, 0);
    ASSERT_EQ(w.ExecuteCommand(cmd::kRestartAll, 0), 1);
    EXPECT_EQ(w.GetTraceStatus(0), 9) << "the library opened the stream";

    ASSERT_TRUE(ProcessUntil([&] { return w.GetTraceStatus(0) == 1; }, std::chrono::seconds(120)))
        << "a sweep in 120 s";
    // The window shows the window the library opened (the sensor picks the points): about the
    // band's span, its points and their RBW.
    const auto& m = w.Chart().model();
    const int points = s.GetTraceSettings(0)->GetPointCount();
    EXPECT_NEAR(static_cast<double>(s.GetFreqSpan()), static_cast<double>(bands.band.spanHz()), 1e6);
    EXPECT_NEAR(static_cast<double>(s.GetRBW()) * points, static_cast<double>(s.GetFreqSpan()),
                static_cast<double>(s.GetRBW()));
    // Max hold until both strong emitters stand 8 dB over the floor (each is on in some sweeps), and
    // the oven's hump is held: its magnetron puts all of its power, the room's strongest, into a
    // carrier that swings within its band, so once held nothing anywhere else stands higher. Before
    // that, the best point in its band is a hopper's or the noise's.
    auto heldAboveFloor = [&] {
        w.TickUpdateTimer();
        const int n = s.GetTraceSettings(0)->GetPointCount();
        if (n <= 100 || m.pointCount() < n)
            return false;
        std::vector<double> levels;
        for (int k = 0; k < n; ++k)
            levels.push_back(m.value(0, k));
        std::vector<double> sorted = levels;
        std::nth_element(sorted.begin(), sorted.begin() + n / 10, sorted.end());
        const double floorDbm = sorted[static_cast<std::size_t>(n / 10)];
        double ovenBest = -1000;
        for (const char* name : {"ap-ch1", "oven"}) {
            Emitter e;
            if (!findEmitter(name, e))
                return false;
            double best = -1000;
            for (int k = 0; k < n; ++k)
                if (std::abs(m.xValue(0, k) - e.centreHz) <= e.bandwidthHz / 2)
                    best = std::max(best, levels[static_cast<std::size_t>(k)]);
            if (best < floorDbm + 8)
                return false;
            if (std::string(name) == "oven")
                ovenBest = best;
        }
        return *std::max_element(levels.begin(), levels.end()) <= ovenBest;
    };
    EXPECT_TRUE(ProcessUntil(heldAboveFloor, std::chrono::seconds(60))) << "both emitters and the oven's hump held within 60 s";
    EXPECT_EQ(m.pointCount(), points) << "the chart draws the library's points";
    w.TickUpdateTimer();
    const QImage image = w.grab().toImage();
    SaveScreen(image, "plots_pvf_live_2g4");
    // Max hold also holds the hoppers at their best, one of them 1 MHz below the access point's band:
    // the search keeps to the bands.
    ExpectPeaksAtStrongEmitters(w, 0, image, 0);
}

// Free run, then the level trigger (the simulated card has no receiver trigger of its own).
TEST_F(PlotsLiveTest, PowerVersusTimeOfTheRadarShowsItsPulsesAPeriodApart) {
    Emitter radar;
    ASSERT_TRUE(findEmitter("radar", radar));
    ASSERT_GT(radar.periodUs, 0);
    ASSERT_NO_FATAL_FAILURE(Monitor({5470000000LL, 5725000000LL, L"5.5 GHz"}, 100, 5490000000LL, 5510000000LL));
    if (IsSkipped())
        return;
    pvt = std::make_unique<CPlotWndPvT>(*env);
    CPlotWndPvT& w = *pvt;
    w.Create();
    w.resize(760, 420);
    w.show();
    CPlotSettingsPvT& s = w.PvtSettings();
    s.SetBandId(bands.band.id);
    s.SetCenterAndSpan(static_cast<std::int64_t>(radar.centreHz), s.GetFreqSpan());
    s.SetSweepTime(static_cast<std::int64_t>(5 * radar.periodUs));
    s.SetRBW(5000000);
    s.SetRefLevel(-30);
    s.SetVScale(10);
    w.ExecuteCommand(cmd::kScaleChanged, 0);
    ASSERT_EQ(w.GetTraceStatus(0), 9) << "the library opened the stream";
    EXPECT_EQ(s.GetCenterFreq(), static_cast<std::int64_t>(radar.centreHz));

    // The pulses of one sweep: runs of points 8 dB over the sweep's median level (a 1 us pulse
    // fills a small part of its time bin).
    const auto& m = w.Chart().model();
    struct Pulse {
        int first = 0;      // the first point over the floor
        int highest = 0;    // the point of its peak
        double peak = -1000;
    };
    std::vector<Pulse> pulses;
    double binUs = 0, floorDbm = 0;
    auto pulsesAPeriodApart = [&] {
        pulses.clear();
        const int n = s.GetTraceSettings(0)->GetPointCount();
        if (!w.HasExportData() || n < 100 || m.pointCount() < n)
            return false;
        binUs = static_cast<double>(s.GetSweepTime()) / n;
        std::vector<double> levels;
        for (int k = 0; k < n; ++k)
            levels.push_back(m.value(0, k));
        std::vector<double> sorted = levels;
        std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
        floorDbm = sorted[static_cast<std::size_t>(n / 2)];
        for (int k = 0; k < n; ++k) {
            if (levels[static_cast<std::size_t>(k)] < floorDbm + 8)
                continue;
            if (pulses.empty() || k > pulses.back().first + 2)
                pulses.push_back({k, k, levels[static_cast<std::size_t>(k)]});
            if (levels[static_cast<std::size_t>(k)] > pulses.back().peak) {
                pulses.back().highest = k;
                pulses.back().peak = levels[static_cast<std::size_t>(k)];
            }
        }
        if (pulses.size() < 4)
            return false;
        for (std::size_t i = 1; i < pulses.size(); ++i)
            if (std::abs((m.xValue(0, pulses[i].first) - m.xValue(0, pulses[i - 1].first)) - radar.periodUs) > binUs)
                return false;
        return true;
    };
    // Each sweep is drawn as it arrives; a loaded host may disturb a sweep now and then.
    ASSERT_TRUE(ProcessUntil(pulsesAPeriodApart, std::chrono::seconds(90)))
        << pulses.size() << " pulses over " << floorDbm << " dBm in the last sweep";
    EXPECT_GE(pulses.size(), 4u);
    EXPECT_LE(pulses.size(), 6u) << "five periods in the sweep";

    // In the picture: the trace rises to each pulse in its column and lies low halfway between.
    const QImage image = w.grab().toImage();
    SaveScreen(image, "plots_pvt_live_radar");
    const QPoint origin = w.Chart().mapTo(&w, QPoint(0, 0));
    const QRect plot = w.Chart().plotArea().translated(origin);
    const QColor trace = QColour(TraceColours::ForRow(0));
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        SCOPED_TRACE(i);
        QPoint top, between;
        // At the peak's own point: a pulse's points may lie a few pixels apart.
        ASSERT_TRUE(w.Chart().valueToPixel(m.xValue(0, pulses[i].highest), std::min(pulses[i].peak, -30.0), top));
        // The axes are drawn over the plot's first and last columns: a pulse cut by the sweep's start
        // or end peaks under them.
        const int peakX = top.x() + origin.x();
        if (peakX > plot.left() + 1 && peakX < plot.right() - 1) {
            int highest = 1 << 20;
            for (int dx = -2; dx <= 2; ++dx) {
                const int y = TopmostOf(image, peakX + dx, trace, plot.top(), plot.bottom());
                if (y >= 0)
                    highest = std::min(highest, y);
            }
            EXPECT_LE(highest, top.y() + origin.y() + 2) << "the pulse is drawn to its level";
        }
        // The trace ends at its last point, a time bin before the sweep's stop.
        const double halfway = m.xValue(0, pulses[i].first) + radar.periodUs / 2;
        if (halfway > m.xValue(0, s.GetTraceSettings(0)->GetPointCount() - 1))
            continue;
        ASSERT_TRUE(w.Chart().valueToPixel(halfway, floorDbm + 5, between));
        // The column's pixel may round one past where the line is drawn (at the trace's end).
        int y = -1;
        for (int dx = -1; dx <= 1; ++dx) {
            const int t = TopmostOf(image, between.x() + origin.x() + dx, trace, plot.top(), plot.bottom());
            if (t >= 0)
                y = y < 0 ? t : std::min(y, t);
        }
        EXPECT_GT(y, between.y() + origin.y()) << "quiet between the pulses";
    }

    // A continuous level trigger puts a pulse at the trigger instant, time 0 in the middle.
    s.SetTriggerType(2);
    s.SetTriggerValue(static_cast<float>(floorDbm + 8));
    s.SetTriggerDelay(0);
    w.ExecuteCommand(cmd::kTriggerType, 0);
    ASSERT_EQ(w.GetTraceStatus(0), 9) << "the library opened the triggered stream";
    auto pulseAtTheInstant = [&] {
        if (!pulsesAPeriodApart())
            return false;
        for (const Pulse& p : pulses)
            if (std::abs(m.xValue(0, p.first)) <= binUs)
                return true;
        return false;
    };
    EXPECT_TRUE(ProcessUntil(pulseAtTheInstant, std::chrono::seconds(60)));
    SaveScreen(w.grab().toImage(), "plots_pvt_live_radar_triggered");
}

} // namespace
} // namespace plots
