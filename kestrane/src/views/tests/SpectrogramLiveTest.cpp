// The swept spectrogram on the analysis library, the sensor link and the local daemon on its
// simulated card with the default scene: the video sender's columns carry the colour of their
// level in every row, a quiet column the floor's, and the first update brings in the history the
// library already holds.

#include "kestrane/src/views/CPlotWndSpec.h"

#include "kestrane/src/plots/OrvexGraphEnvironment.h"
#include "kestrane/src/plots/tests/LiveSceneSupport.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <algorithm>
#include <thread>

namespace views {
namespace {

using namespace plots::testing;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Quiet : NotificationCallback {
    void notify() override {}
};

// Waits on a condition without running the window's events (the library keeps buffering).
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SpectrogramLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        ASSERT_NE(daemon.port(), 0);
    }
    void TearDown() override {
        window.reset();
        if (keeper)
            keeper->close();
        if (orvex) {
            orvex->stopSensor();
            shutdownOrvex(orvex);
        }
    }

    ConsoleEnvironment console;
    LocalDaemon daemon; // the daemon's own ports while the test runs
    Orvex* orvex = nullptr;
    RtFftPlotBuffer* keeper = nullptr;
    LiveBands bands;
    std::unique_ptr<plots::OrvexGraphEnvironment> env;
    std::unique_ptr<CPlotWndSpec> window;
};

TEST_F(SpectrogramLiveTest, VideoSenderColumnsCarryTheirLevelColourAndTheHistoryArrivesFirst) {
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
    bands.band.runtimeId = 0;
    bands.band.monitored = true;
    env = std::make_unique<plots::OrvexGraphEnvironment>(orvex, &bands, plots::OrvexGraphEnvironment::Options{});

    window = std::make_unique<CPlotWndSpec>(*env);
    CPlotWndSpec& w = *window;
    w.Create();
    w.resize(1000, 560);
    w.show();
    // Another user of the same stream (type 2, as the spectrogram asks) runs first, so the library
    // already holds sweeps when the spectrogram opens.
    keeper = orvex->createRtFftPlotBuffer(0, w.GetSettings().GetStartFreq() - bands.band.resBwHz / 2,
                                          w.GetSettings().GetStopFreq() + bands.band.resBwHz / 2, 2,
                                          std::make_shared<Quiet>());
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(WaitFor([&] { return keeper->getSweepCount() >= 6; }, std::chrono::seconds(120)))
        << "sweeps in 120 s";
    ASSERT_EQ(w.ExecuteCommand(plots::cmd::kRestartAll, 0), 1);
    ASSERT_NE(w.Stream(), nullptr);
    EXPECT_EQ(w.Stream()->getFftType(), 2);
    EXPECT_TRUE(w.IsPrimed());
    EXPECT_GE(w.Info().RowCount(), 6) << "the buffered history came in with the first update";
    // A new band: the colour range was fitted to the history (the defaults are -105 .. -35).
    EXPECT_LT(w.GetSettings().GetVScale(), w.GetSettings().GetRefLevel());
    EXPECT_TRUE(w.GetSettings().GetVScale() != -105 || w.GetSettings().GetRefLevel() != -35);
    EXPECT_EQ(w.Info().Bottom(), w.GetSettings().GetVScale());

    ASSERT_TRUE(ProcessUntil([&] { return w.Info().RowCount() >= 16; }, std::chrono::seconds(120)))
        << "rows in 120 s";
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    SaveScreen(image, "views_spectrogram_live_2g4");

    const Waterfall& rows = w.Info().Data().Rows();
    const int n = rows.Width(), held = rows.RowCount();
    ASSERT_GT(n, 100);
    const double start = static_cast<double>(rows.StartHz()), stop = static_cast<double>(rows.StopHz());
    const QPoint origin = w.Info().Data().mapTo(&w, QPoint(0, 0));
    const int width = w.Info().Data().width(), height = w.Info().Data().height();
    ASSERT_GE(height, held) << "every row one pixel";
    const WaterfallColours& colours = rows.Colours();
    // Within one colour step: the colour of the level, or of the level one above or below.
    auto near = [&](QColor pixel, float level) {
        for (int d = -1; d <= 1; ++d)
            if (Near(pixel, QColor::fromRgb(colours.Pixel(level + static_cast<float>(d))), 6))
                return true;
        return false;
    };
    auto pointAt = [&](double hz) { return std::clamp(static_cast<int>((hz - start) / (stop - start) * n), 0, n - 1); };
    auto columnAt = [&](int point) { return origin.x() + static_cast<int>((point + 0.5) * width / n); };

    Emitter camera;
    ASSERT_TRUE(findEmitter("camera", camera));
    const int sender = pointAt(camera.centreHz);
    // The floor: the level below which a tenth of the newest row lies; the quiet point: the one
    // whose highest level over the rows is lowest.
    const SoftSweep* newest = rows.Row(held - 1);
    std::vector<float> levels;
    for (int i = 0; i < n; ++i)
        levels.push_back(newest->valueAt(static_cast<std::uint32_t>(i)));
    std::nth_element(levels.begin(), levels.begin() + n / 10, levels.end());
    const float floorDbm = levels[static_cast<std::size_t>(n / 10)];
    int quiet = 0;
    float quietMax = 1e9f;
    for (int i = 2; i < n - 2; ++i) {
        float m = -1e9f;
        for (int k = 0; k < held; ++k)
            m = std::max(m, rows.Row(k)->valueAt(static_cast<std::uint32_t>(i)));
        if (m < quietMax)
            quietMax = m, quiet = i;
    }
    for (int k = 0; k < held; ++k) {
        SCOPED_TRACE(k);
        const int y = origin.y() + height - held + k;
        const float level = rows.Row(k)->valueAt(static_cast<std::uint32_t>(sender));
        EXPECT_GE(level, floorDbm + 8) << "the sender stands out of the floor " << floorDbm;
        EXPECT_TRUE(near(image.pixelColor(columnAt(sender), y), level)) << "sender at " << level;
        const float q = rows.Row(k)->valueAt(static_cast<std::uint32_t>(quiet));
        EXPECT_LE(q, floorDbm + 6);
        EXPECT_TRUE(near(image.pixelColor(columnAt(quiet), y), q)) << "quiet at " << q;
    }
}

} // namespace
} // namespace views
