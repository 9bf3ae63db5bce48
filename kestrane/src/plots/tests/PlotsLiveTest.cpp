// The real-time FFT plot on the analysis library, the sensor link and the local daemon on its
// simulated card with the default scene: the plot of 2.4 GHz draws its trace's peak where the
// scene's strong emitters are.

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
#include "serverLib/Qeb/session/SensorQebImpl.h"

#include <algorithm>

namespace plots {
namespace {

using namespace plots::testing;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class PlotsLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        const std::uint16_t port = freePort(), alias = freePort();
        ASSERT_NE(port, 0);
        ::setenv("nsiClient", ("127.0.0.1:0:" + std::to_string(port)).c_str(), 1);
        qeb::SensorQebImpl::Options options;
        options.configPath = "";
        options.localPort = port;
        options.unsignedLocalPort = alias;
        qeb::SensorQebImpl::defaultOptions() = options;
    }
    void TearDown() override {
        window.reset();
        if (orvex) {
            orvex->stopSensor();
            shutdownOrvex(orvex);
        }
        qeb::SensorQebImpl::defaultOptions() = qeb::SensorQebImpl::Options{};
        ::unsetenv("nsiClient");
    }

    // Trivial callback for the session's own notifications.
    struct Quiet : NotificationCallback {
        void notify() override {}
    };

    ConsoleEnvironment console;
    Orvex* orvex = nullptr;
    LiveBands bands;
    std::unique_ptr<OrvexGraphEnvironment> env;
    std::unique_ptr<CPlotWndRTFFT> window;
};

TEST_F(PlotsLiveTest, RealTimeFftOfTwoPointFourGigahertzPeaksAtTheScenesStrongEmitters) {
    orvex = initOrvex(std::make_shared<Quiet>(), nullptr);
    ASSERT_NE(orvex, nullptr);
    bool master = false;
    ASSERT_EQ(orvex->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    if (orvex->getRadioBandCount() == 0)
        GTEST_SKIP() << "the local daemon answers no radio bands";
    orvex::RfRange range[1] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}};
    ASSERT_TRUE(orvex->monitorBands(range, 1));
    const orvex::MonitoredBand* monitored = orvex->getMonitoredBand(0);
    ASSERT_NE(monitored, nullptr);
    bands.band.id = L"2.4";
    bands.band.startHz = monitored->low;
    bands.band.endHz = monitored->high;
    ASSERT_TRUE(orvex->getBandResBWHz(0, &bands.band.resBwHz));
    ASSERT_GT(bands.band.resBwHz, 0);
    bands.band.runtimeId = 0;
    bands.band.monitored = true;
    env = std::make_unique<OrvexGraphEnvironment>(orvex, &bands, OrvexGraphEnvironment::Options{});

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

    const auto& m = w.Chart().model();
    const CGraphSettings& s = w.GetSettings();
    const int n = s.GetTraceSettings(1)->GetPointCount();
    ASSERT_GT(n, 100);
    const double bin = static_cast<double>(s.GetRBW());
    EXPECT_NEAR(s.GetStartFreq() + (n - 1) * bin, static_cast<double>(s.GetStopFreq()), 2 * bin)
        << "the window's points step by the band's RBW";
    std::vector<double> levels;
    for (int k = 0; k < n; ++k)
        levels.push_back(m.value(1, k));
    // Most of the band is busy in this scene: the floor is the level below which a tenth of it lies.
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + n / 10, sorted.end());
    const double floorDbm = sorted[static_cast<std::size_t>(n / 10)];

    const QPoint origin = w.Chart().mapTo(&w, QPoint(0, 0));
    const QRect plot = w.Chart().plotArea().translated(origin);
    const QColor trace = QColour(TraceColours::ForRow(1));
    for (const char* name : {"ap-ch1", "oven"}) {
        SCOPED_TRACE(name);
        Emitter e;
        ASSERT_TRUE(findEmitter(name, e));
        const double lo = e.centreHz - e.bandwidthHz / 2, hi = e.centreHz + e.bandwidthHz / 2;
        // In the data: the highest point near the emitter lies in its band, within one bin.
        int best = -1;
        for (int k = 0; k < n; ++k) {
            const double x = m.xValue(1, k);
            if (x >= lo - 3e6 && x <= hi + 3e6 && (best < 0 || levels[static_cast<std::size_t>(k)] > levels[static_cast<std::size_t>(best)]))
                best = k;
        }
        ASSERT_GE(best, 0);
        EXPECT_GE(m.xValue(1, best), lo - bin);
        EXPECT_LE(m.xValue(1, best), hi + bin);
        EXPECT_GE(levels[static_cast<std::size_t>(best)], floorDbm + 8) << "floor " << floorDbm;

        // In the picture: the trace's highest pixel near the emitter stands in a column of its band.
        QPoint a, b;
        ASSERT_TRUE(w.Chart().valueToPixel(lo - 3e6, -100, a));
        ASSERT_TRUE(w.Chart().valueToPixel(hi + 3e6, -100, b));
        int bestX = -1, bestY = 1 << 20;
        for (int x = a.x() + origin.x(); x <= b.x() + origin.x(); ++x) {
            const int y = TopmostOf(image, x, trace, plot.top(), plot.bottom());
            if (y >= 0 && y < bestY)
                bestY = y, bestX = x;
        }
        ASSERT_GE(bestX, 0) << "no trace pixel near the emitter";
        double fx = 0, fy = 0;
        ASSERT_TRUE(w.Chart().pixelToValue(bestX - origin.x(), bestY - origin.y(), fx, fy));
        EXPECT_GE(fx, lo - bin - (bands.band.spanHz() / plot.width()));
        EXPECT_LE(fx, hi + bin + (bands.band.spanHz() / plot.width()));
    }
}

} // namespace
} // namespace plots
