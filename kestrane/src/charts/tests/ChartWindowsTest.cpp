/*
 * Drives chart windows over the fake library and checks what they draw, export and hold in their
 * chart model. SetUp fills the library with a small scene from which most expected numbers are
 * worked out, and Open builds a window, shows it, opens its streams and runs the first refresh by
 * hand. A later change in the library reaches the window in steps: notify a recorded callback, let
 * Qt process events so that the refresh is armed, then call FireRefresh to copy the data. Colour
 * checks grab the window and compare its pixels with positions the chart itself computes.
 */
#include "kestrane/src/charts/CChartWndDCvCh.h"
#include "kestrane/src/charts/CChartWndDCvT.h"
#include "kestrane/src/charts/CChartWndDevices.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/CChartWndDvT.h"
#include "kestrane/src/charts/CChartWndPvCh.h"
#include "kestrane/src/charts/CChartWndSNR.h"
#include "kestrane/src/charts/CChannelChartControl.h"
#include "kestrane/src/charts/tests/ChartTestSupport.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "platform/propgrid/PropertyGrid.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/plots/TraceColours.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolTip>

namespace charts {
namespace {

using namespace charts::testing;
using plots::testing::Near;
using plots::testing::QColour;
using plots::testing::SaveScreen;
using platform::chart::isNoPoint;

// Registered during static initialisation so that it is in place before the tests run; GoogleTest
// owns and deletes the object, so nothing here may delete it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new plots::testing::QtEnvironment);

SmcAqStats Duty(float duty, std::int64_t time) {
    SmcAqStats s;
    s.dutyCycle = duty;
    s.time = static_cast<std::uint32_t>(time);
    return s;
}

// Channel positions of the default selection (every monitored channel): 2.4 GHz 1..11, then 36, 40.
constexpr int kCh1 = 0, kCh6 = 5, kCh11 = 10;

class ChartWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here also keeps the test body from running, so no window is built
        // without the console module.
        ASSERT_TRUE(console.moduleLoaded());
        // The default scene's kinds: an oven on 6, Bluetooth everywhere, access points on 1, 6 and 11,
        // the user's own network on 1.
        FakeLibrary& lib = env.library;
        // Channel 6 gets the strongest signal, the oven's -40, while Bluetooth's -70 is weaker
        // than the networks below, so it decides no maximum on a channel where a network is heard.
        lib.interferers = {MakeInterferer(1, -40, {6}), MakeInterferer(2, -70, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})};
        lib.networks = {MakeNetwork(-3, -60, {1}, 2412), MakeNetwork(-3, -62, {6}, 2437), MakeNetwork(-3, -64, {6}, 2437),
                        MakeNetwork(-3, -66, {11}, 2462), MakeNetwork(-6, -50, {1}, 2412)};
        // Channel, category and duty cycle in per cent lead each row: channel 6 adds up to 60 + 10
        // = 70, which the total chart is checked against.
        lib.summaries = {{6, 1, 60.0f, 1}, {6, -3, 10.0f, 2}, {1, -3, 20.0f, 2}, {11, -3, 15.0f, 1}, {3, 2, 2.0f, 1}};
    }

    // Makes, lays out and starts a window the way a view does; the one-second refresh is run at once.
    template <typename T> std::unique_ptr<T> Open(const std::function<void(T&)>& before = {}) {
        auto w = std::make_unique<T>(env);
        w->resize(700, 420);
        // The hook runs before Create, so traces and channels are already chosen when the streams
        // open.
        if (before)
            before(*w);
        w->Create();
        w->show();
        QApplication::processEvents();
        w->OpenStreamsIfRunning();
        w->FireRefresh();
        QApplication::processEvents();
        return w;
    }
    QImage Grab(QWidget& w, const char* name) {
        QApplication::processEvents();
        // Pixels found in this image are compared with widget coordinates; the two agree at a
        // device pixel ratio of 1.
        const QImage image = w.grab().toImage();
        SaveScreen(image, name);
        return image;
    }
    // A chart point in the window's pixels.
    static QPoint At(plots::CGraphWndCfx& w, double x, double y) {
        // valueToPixel answers in the chart's own pixels, and the chart sits inside the window, so
        // the point is shifted by the chart's offset to match a grab of the window.
        QPoint p;
        EXPECT_TRUE(w.Chart().valueToPixel(x, y, p));
        return w.Chart().mapTo(&w, p);
    }
    // The topmost row of a colour in the window's column x within the plot.
    static int Top(const QImage& image, plots::CGraphWndCfx& w, int x, QColor colour) {
        // Searching the plot's rows alone keeps anything painted above or below it from counting.
        // The result is -1 when the colour is absent from the column.
        const QRect plot = w.Chart().plotArea().translated(w.Chart().mapTo(&w, QPoint(0, 0)));
        return plots::testing::TopmostOf(image, x, colour, plot.top(), plot.bottom());
    }

    // Declared before env, so it is built first and destroyed last.
    ConsoleEnvironment console;
    FakeChartEnvironment env;
};

// Follows one refresh cycle from the callback to the copied data, then checks that destroying the
// window closes its buffers and that its old callbacks can still be called.
TEST_F(ChartWindowsTest, ABurstOfUpdatesRedrawsOnceAndAClosedWindowIsNotPosted) {
    auto w = Open<CChartWndDvCh>();
    ASSERT_EQ(env.library.open, 2) << "interferer and network buffers";
    ASSERT_EQ(env.library.callbacks.size(), 2u);
    EXPECT_FALSE(w->IsRefreshArmed());
    const std::wstring before = w->ExportGraph();
    env.library.interferers.push_back(MakeInterferer(3, -50, {11}));
    // The calls alternate between the two buffers' callbacks, 25 each, so one armed refresh has to
    // serve both.
    for (int i = 0; i < 50; ++i)
        env.library.callbacks[static_cast<std::size_t>(i % 2)]->notify();
    QApplication::processEvents();
    EXPECT_TRUE(w->IsRefreshArmed()) << "the first message arms the one-second refresh";
    EXPECT_EQ(w->ExportGraph(), before) << "nothing is copied before it runs";
    w->FireRefresh();
    EXPECT_FALSE(w->IsRefreshArmed());
    EXPECT_NE(w->ExportGraph().find(L"2.4 GHz Channel 11,Video sender,1"), std::wstring::npos);
    QApplication::processEvents();
    EXPECT_FALSE(w->IsRefreshArmed()) << "the burst was absorbed by one refresh";

    auto callbacks = env.library.callbacks;
    w.reset();
    EXPECT_EQ(env.library.open, 0);
    for (auto& cb : callbacks)
        cb->notify(); // the window is gone: nothing is posted (the sanitizer would see a dead target)
    QApplication::processEvents();
}

// The chart settings never set the hover switch, so a view file keeps it off; the tips follow the
// mouse all the same.
TEST_F(ChartWindowsTest, ChartsLeaveTheHoverSwitchOffAndShowTipsUnderTheMouse) {
    auto w = Open<CChartWndDvCh>();
    EXPECT_FALSE(w->GetSettings().GetHoverToolTipOn());
    // At answers in window pixels, but the mouse event goes to the chart widget, so the point is
    // mapped back. Height 1 lies inside channel 6's stack, which is four devices high.
    const QPoint bar = w->Chart().mapFrom(w.get(), At(*w, kCh6, 1));
    QTest::mouseMove(&w->Chart(), bar);
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_FALSE(QToolTip::text().isEmpty());
}

TEST_F(ChartWindowsTest, DevicesByChannelStacksCategoriesAndExportsTheCounts) {
    auto w = Open<CChartWndDvCh>();
    const QImage image = Grab(*w, "charts_devices_by_channel");
    // Wi-Fi counts on 1, 6 and 11: the access-point category's colour stands on those bars only.
    const QColor wifi = QColour(w->GetTraceColor(3));
    for (int k : {kCh1, kCh6, kCh11})
        EXPECT_GE(Top(image, *w, At(*w, k, 0).x(), wifi), 0) << k;
    // Positions count from 0 at channel 1, so 2 is channel 3, where Bluetooth is the sole device.
    EXPECT_EQ(Top(image, *w, At(*w, 2, 0).x(), wifi), -1);
    // Channel 6 holds four devices (two access points on top of the oven and Bluetooth), channel 2
    // only Bluetooth: the stacks' tops stand at 4 and 1.
    const QColor bt = QColour(w->GetTraceColor(6));
    EXPECT_NEAR(Top(image, *w, At(*w, kCh6, 0).x(), wifi), At(*w, kCh6, 4).y(), 1);
    EXPECT_NEAR(Top(image, *w, At(*w, 2, 0).x(), bt), At(*w, 2, 1).y(), 1);
    EXPECT_EQ(w->GetTopY(), 10);
    const std::wstring text = w->ExportGraph();
    for (const wchar_t* line : {L"2.4 GHz Channel 6,Other networks,2\n", L"2.4 GHz Channel 6,Microwave oven,1\n",
                                L"2.4 GHz Channel 1,Own networks,1\n", L"2.4 GHz Channel 11,Bluetooth,1\n"})
        EXPECT_NE(text.find(line), std::wstring::npos) << line;
    // The exported counts are the drawn ones.
    const auto& m = w->Chart().model();
    // Channel 6 adds up 2 access points, 1 oven and 1 Bluetooth device. A series without a value
    // there holds a no-point marker that must be kept out of the sum.
    double drawn = 0;
    for (int s = 0; s < m.seriesCount(); ++s)
        if (!isNoPoint(m.value(s, kCh6)))
            drawn += m.value(s, kCh6);
    EXPECT_EQ(drawn, 4);
    const std::wstring tip = w->GetTooltipText(4, 0, kCh11);
    EXPECT_NE(tip.find(L"2.4 GHz Channel 11"), std::wstring::npos) << tip;
    EXPECT_EQ(w->GetTooltipText(1, 0, kCh6), L"2.4 GHz Channel 6");
}

TEST_F(ChartWindowsTest, ActiveDevicesPieHasTheLargestSliceForWifi) {
    auto w = Open<CChartWndDevices>();
    const QImage image = Grab(*w, "charts_active_devices");
    const auto& slices = w->Pie().Slices();
    ASSERT_EQ(slices.size(), 4u);
    std::map<int, int> pixels;
    // Counts exact matches, so blended pixels along slice edges belong to no category.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (const auto& s : slices)
                if (image.pixelColor(x, y) == QColour(w->GetTraceColor(s.categoryIndex)))
                    ++pixels[s.categoryId];
    const auto largest = std::max_element(pixels.begin(), pixels.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    // Four of the seven devices are access points of category -3; the own network, the oven and
    // Bluetooth are one each.
    EXPECT_EQ(largest->first, -3) << "the access points' slice is the largest drawn";
    // Bluetooth covers eleven channels in the scene yet counts once, because the pie counts
    // devices, not channels.
    EXPECT_NE(w->ExportGraph().find(L"Other networks,4\nMicrowave oven,1\nBluetooth,1\n"), std::wstring::npos)
        << "one line per slice in category order";
}

TEST_F(ChartWindowsTest, DutyCycleByChannelShowsTheOvenHighestWithBands) {
    auto w = Open<CChartWndDCvCh>();
    const QImage image = Grab(*w, "charts_duty_by_channel");
    const QColor oven = QColour(w->GetTraceColor(5));
    const int ovenTop = Top(image, *w, At(*w, kCh6, 0).x(), oven);
    ASSERT_GE(ovenTop, 0);
    // Pixel rows grow downwards, so a smaller y is a higher bar; the 2 pixels are tolerance.
    EXPECT_LT(ovenTop, At(*w, kCh6, 50).y() + 2) << "60 % of oven plus 10 % unexplained reach above 50 %";
    EXPECT_EQ(w->Chart().model().bandCount(), 2) << "Wi-Fi with the alert on";
    const std::wstring text = w->ExportGraph();
    EXPECT_NE(text.find(L"2.4 GHz Channel 6,Microwave oven,60.0\n"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"2.4 GHz Channel 1,Wi-Fi and other,20.0\n"), std::wstring::npos) << text;

    // Type 2 replaces the series per category with one series of totals, checked after the
    // restart.
    w->DutySettings().SetTypeDutyCycle(2);
    w->ExecuteCommand(plots::cmd::kRestartAll, 0);
    EXPECT_EQ(w->Chart().model().seriesCount(), 1);
    EXPECT_EQ(w->Chart().model().value(0, kCh6), 70.0) << "the total";
    EXPECT_NE(w->ExportGraph().find(L"2.4 GHz Channel 6,70\n"), std::wstring::npos);

    env.sources.bandMode = 2; // outside Wi-Fi: the total and no bands, whatever is stored
    w->DutySettings().SetTypeDutyCycle(1);
    w->ExecuteCommand(plots::cmd::kRestartAll, 0);
    EXPECT_EQ(w->EffectiveType(), 2);
    EXPECT_EQ(w->Chart().model().bandCount(), 0);
}

TEST_F(ChartWindowsTest, InterferencePowerColumnsReachTheStrongestInterference) {
    auto w = Open<CChartWndPvCh>();
    const QImage image = Grab(*w, "charts_interference_power");
    ASSERT_FALSE(w->Columns().empty());
    std::map<int, QRect> columns(w->Columns().begin(), w->Columns().end());
    ASSERT_TRUE(columns.count(kCh6));
    for (const auto& [k, r] : columns) {
        if (k != kCh6) {
            // A larger top is lower on the screen, so the other columns have to be strictly
            // shorter.
            EXPECT_GT(r.top(), columns[kCh6].top()) << "the oven's channel is the strongest: " << k;
        }
    }
    // The oven's 3-pixel line in its colour stands at the top of channel 6's column.
    const QPoint top = w->Chart().mapTo(w.get(), columns[kCh6].center());
    // The column's centre supplies the x; the search then runs down from the top of the plot and
    // has to meet the oven's colour exactly where the rectangle starts.
    EXPECT_EQ(Top(image, *w, top.x(), QColour(w->GetTraceColor(5))), w->Chart().mapTo(w.get(), columns[kCh6].topLeft()).y());
    ASSERT_EQ(w->Markers().size(), 1u) << "the own network on channel 1";
    EXPECT_EQ(w->Markers().front().first, kCh1);
    const std::wstring text = w->ExportGraph();
    // The fields after the name are the own network's level and the strongest interference.
    // Channel 6 has no own network, so the first is empty, and the oven's -40 beats the networks
    // at -62 and -64.
    EXPECT_NE(text.find(L"2.4 GHz Channel 6,,-40.0,"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"2.4 GHz Channel 1,-50.0,-60.0,"), std::wstring::npos) << text;
}

TEST_F(ChartWindowsTest, SignalToNoisePerChannelWithItsAxisAndExport) {
    auto w = Open<CChartWndSNR>();
    Grab(*w, "charts_signal_to_noise");
    const auto& m = w->Chart().model();
    EXPECT_EQ(m.value(0, kCh1), 10.0) << "-50 dBm own network over -60 dBm co-channel";
    EXPECT_TRUE(isNoPoint(m.value(0, kCh6)));
    EXPECT_EQ(w->GetBottomY(), -50);
    EXPECT_EQ(w->GetTopY(), 50);
    EXPECT_EQ(m.bandCount(), 2);
    const std::wstring text = w->ExportGraph();
    EXPECT_NE(text.find(L"2.4 GHz Channel 1,10.0\n2.4 GHz Channel 2\n"), std::wstring::npos) << text;

    // A much stronger own network moves the axis to 20 dB a division.
    env.library.networks.push_back(MakeNetwork(-6, -5, {6}, 2437));
    env.library.callbacks[0]->notify();
    QApplication::processEvents();
    w->FireRefresh();
    // -5 dBm for the new own network over the oven's -40 dBm gives 35.
    EXPECT_EQ(w->Chart().model().value(0, kCh6), 35.0);
    EXPECT_EQ(w->ExportGraph().find(L"2.4 GHz Channel 6,35.0\n") != std::wstring::npos, true);
}

TEST_F(ChartWindowsTest, TimeChartsDrawTheirHistoryAndFollowNewSamples) {
    const std::int64_t now = env.sources.now;
    // One sample a second ending at now: t = 0 is now - 119 at 50 %, t = 60 starts the 80 % half,
    // t = 119 is now.
    for (int t = 0; t < 120; ++t)
        env.library.duty[6].push_back(Duty(t < 60 ? 50.0f : 80.0f, now - 119 + t));
    // Twenty samples 20 seconds apart, from now - 380 to now, with counts running 0 to 4 and
    // repeating; the spacing equals the period the chart is expected to ask for.
    for (int t = 0; t < 20; ++t)
        env.library.devices[-100].push_back(DeviceStats{t % 5, static_cast<int>(now - 380 + 20 * t)});
    auto duty = Open<CChartWndDCvT>([&](CChartWndDCvT& w) {
        ChartChannel c;
        env.sources.FindByRuntimeId(6, c);
        w.DutySettings().Trace(0)->SetChannel(c);
        w.DutySettings().Trace(0)->SetOn(true);
    });
    auto devices = Open<CChartWndDvT>([&](CChartWndDvT& w) {
        ChartChannel c;
        env.sources.Find(L"band-24", c);
        w.DevicesSettings().SetChannel(c);
        w.DevicesSettings().Trace(0)->SetOn(true);
    });
    Grab(*duty, "charts_duty_over_time");
    Grab(*devices, "charts_devices_over_time");
    ASSERT_EQ(env.library.statsRequests.size(), 1u);
    EXPECT_EQ(env.library.statsRequests[0].period, 20);
    EXPECT_EQ(env.library.statsRequests[0].category, -100);
    EXPECT_TRUE(duty->Chart().model().isSeriesVisible(0));
    EXPECT_FALSE(duty->Chart().model().isSeriesVisible(1));
    EXPECT_EQ(duty->RowPoints(0).size(), 121u);
    const std::wstring dutyText = duty->ExportGraph();
    EXPECT_NE(dutyText.find(L",50.0%\n"), std::wstring::npos) << dutyText.substr(0, 400);
    EXPECT_NE(dutyText.find(L",80.0%\n"), std::wstring::npos);
    const std::wstring devText = devices->ExportGraph();
    EXPECT_NE(devText.find(L",4\n"), std::wstring::npos) << devText.substr(0, 400);
    EXPECT_EQ(devices->GetTopY(), 10);

    // A new sample arrives through the row's callback: one more point, drawn 20 ms later.
    env.library.duty[6].push_back(Duty(10.0f, now + 1));
    // The clock has to move with the sample, or the new sample would lie in the future.
    env.sources.now = now + 1;
    ASSERT_FALSE(env.library.callbacks.empty());
    // Both windows share this list, so all callbacks are called rather than guessing which one is
    // the duty row's.
    for (auto& cb : env.library.callbacks)
        cb->notify();
    QApplication::processEvents();
    EXPECT_TRUE(duty->IsRefreshArmed());
    duty->FireRefresh();
    EXPECT_EQ(duty->RowPoints(0).size(), 122u);
    EXPECT_EQ(duty->Now(), now + 1);
}

TEST_F(ChartWindowsTest, ThePanelsBandChoiceNarrowsTheChartsChannels) {
    auto w = Open<CChartWndDvCh>();
    auto* panel = dynamic_cast<CChannelChartControl*>(w->ControlPanel());
    ASSERT_NE(panel, nullptr);
    // Eleven channels in the 2.4 GHz band plus 36 and 40.
    EXPECT_EQ(w->Axis().Count(), 13) << "building the panel keeps the default choice";
    // The 2.4 GHz band to "none": only the 5 GHz channels stay, and the chart restarted on them.
    auto* band = dynamic_cast<CPropGridItemCombo*>(panel->Grid().FindItem(CChannelSetGrid::kFirstId));
    ASSERT_NE(band, nullptr);
    // The selection is set in code, so the test then hands the change notification to the panel
    // itself.
    band->SetCurSel(2);
    ASSERT_TRUE(panel->OnItemValueChanged(controls::kPgnStateChanged, band));
    EXPECT_EQ(w->Axis().Count(), 2);
    EXPECT_EQ(w->Axis().At(0).id, L"ch36");
    EXPECT_EQ(w->Chart().model().axis(platform::chart::AxisId::X).maximum(), 2);
    EXPECT_EQ(w->ChannelSettings().Channels().GetBandState(L"band-24"), CChannelSetSettings::kNoBand);
}

TEST_F(ChartWindowsTest, HalfAnHourOfSamplesKeepsTheRowsAndTheChartBounded) {
    // Twenty minutes of scene time at one sample a second (a fast clock: the test feeds them at
    // once) fill the ten-minute row; ten more change nothing in size: the row holds at most
    // range x 2 / period points and the chart's data keep their shape.
    const std::int64_t start = env.sources.now;
    auto w = Open<CChartWndDCvT>([&](CChartWndDCvT& d) {
        ChartChannel c;
        env.sources.FindByRuntimeId(6, c);
        d.DutySettings().Trace(0)->SetChannel(c);
        d.DutySettings().Trace(0)->SetOn(true);
    });
    auto feed = [&](int from, int to) {
        for (int t = from; t < to; ++t) {
            env.library.duty[6].push_back(Duty(static_cast<float>(t % 100), start + t));
            env.sources.now = start + t;
            for (auto& cb : env.library.callbacks)
                cb->notify();
            QApplication::processEvents();
            // Each sample goes through a full cycle, so none is merged with the next into one
            // refresh.
            w->FireRefresh();
        }
    };
    feed(1, 1201);
    const std::size_t points = w->RowPoints(0).size();
    const int shape = w->Chart().model().pointCount();
    // 600 seconds x 2 / 1 second gives 1200, exactly the number of samples fed so far.
    EXPECT_EQ(points, 1200u);
    feed(1201, 1801);
    EXPECT_EQ(w->RowPoints(0).size(), points);
    EXPECT_EQ(w->Chart().model().pointCount(), shape);
    // The row has dropped its oldest points, not refused new ones: the last point is the newest
    // sample.
    EXPECT_EQ(w->RowPoints(0).back().x, static_cast<double>(start + 1800));
}

} // namespace
} // namespace charts
