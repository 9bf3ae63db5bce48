/*
 * Drives whole plot windows and their settings panels against a fake environment that records each
 * stream a window opens. A command or a panel edit opens or restarts streams, the test pushes a
 * sweep into the recorded stream, and the Qt event queue carries the notice to the window. For the
 * frequency plots TickUpdateTimer then moves the data into the chart model; the time plot does so
 * on delivery. The checks read settings, the model, label texts, the stream's request or the
 * pixels of a rendered picture. Reopened streams are appended to the environment's lists, so the
 * newest one is at the back.
 */
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/plots/CPlotWndFFTDC.h"
#include "kestrane/src/plots/CPlotWndPvF.h"
#include "kestrane/src/plots/CPlotWndPvT.h"
#include "kestrane/src/uiutil/CLabel.h"
#include "kestrane/src/plots/CPlotWndRTFFT.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "kestrane/src/plots/MarkerTexts.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/TraceColours.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/propgrid/PropertyGrid.h"

#include <QKeyEvent>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <thread>

namespace plots {
namespace {

using namespace plots::testing;
using platform::chart::AxisId;
using platform::chart::kNoPoint;

// Registration has to happen before the tests start, and initialising this constant does that
// while the program loads. GoogleTest takes ownership of the environment, so the pointer must not
// be deleted here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// This is an upper limit for a failing wait. ProcessUntil returns as soon as its condition holds,
// so a passing test does not spend this time.
constexpr std::chrono::seconds kWait{20};

class PlotWindowsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing text module shows up
    // once rather than as a row of wrong labels.
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }

    // Renders the window as it stands (hooks included) and keeps the picture.
    QImage Render(QWidget& w, const char* name) {
        // The grab paints the widget into a picture without needing a real screen. The same
        // picture is saved and returned, so a failed pixel check can be compared with the file.
        QImage image = w.grab().toImage();
        SaveScreen(image, name);
        return image;
    }

    ConsoleEnvironment console;
    // Windows are built on this environment and close their streams in it, so a window has to be
    // destroyed first. Locals in a test body are, and the derived fixtures reset theirs in
    // TearDown.
    FakeEnvironment env;
};

// A sweep of n points at -95 dBm with a few raised bins.
std::vector<float> Spectrum(int n, std::initializer_list<std::pair<int, float>> peaks) {
    // The bin numbers are used as plain indices without a range check, so a caller has to keep
    // them within 0 .. n - 1.
    std::vector<float> v(static_cast<std::size_t>(n), -95.f);
    for (auto [i, level] : peaks)
        v[static_cast<std::size_t>(i)] = level;
    return v;
}

TEST_F(PlotWindowsTest, RealTimeFftShowsTheNewestSweepWithItsPeaksAtTheirFrequencies) {
    CPlotWndRTFFT w(env);
    w.Create();
    w.resize(820, 480);
    w.show();
    // The command reports 1 when it was handled. The streams are opened during the call, which is
    // why the environment's list can be read straight after it.
    ASSERT_EQ(w.ExecuteCommand(cmd::kRestartAll, 0), 1);

    // The range went onto the RBW grid first; the request asks half an RBW beyond each end.
    const CGraphSettings& s = w.GetSettings();
    EXPECT_EQ(s.GetStartFreq(), 2400000000);
    // The stop lies 534 steps of 156250 Hz above 2400 MHz. Counting both ends this makes the 535
    // points pushed below.
    EXPECT_EQ(s.GetStopFreq(), 2483437500);
    ASSERT_EQ(env.rtStreams.size(), 1u);
    const auto stream = env.rtStreams[0];
    EXPECT_EQ(stream->startHz, 2400000000 - 78125);
    EXPECT_EQ(stream->stopHz, 2483437500 + 78125);
    EXPECT_EQ(stream->fftType, 2) << "a live trace without HD asks for type 2";
    EXPECT_EQ(w.GetTraceStatus(0), 9) << "open, no sweep yet";
    EXPECT_TRUE(w.IsUpdateTimerRunning());

    const int n = 535; // (stop - start) / RBW + 1
    // The sweep arrives on a thread other than the window's, as it may from a library. Joining it
    // only ensures that the push is over; the window takes the sweep when its own event loop runs
    // in the wait that follows.
    std::thread library([&] { stream->Push(Spectrum(n, {{77, -40.f}, {333, -52.f}})); });
    library.join();
    ASSERT_TRUE(ProcessUntil([&] { return w.GetTraceStatus(0) == 1; }, kWait));
    EXPECT_EQ(s.GetTraceSettings(0)->GetPointCount(), n);
    // Status 1 says the sweep has reached the window, while the chart model is filled at the tick.
    // Calling the tick directly saves the test from waiting for the timer.
    w.TickUpdateTimer();

    const auto& m = w.Chart().model();
    EXPECT_TRUE(m.isSeriesVisible(0));
    // A point's x is the start plus its index times the RBW: bin 77 stands at 2412.03125 MHz.
    EXPECT_DOUBLE_EQ(m.xValue(0, 77), 2400000000.0 + 77 * 156250.0);
    EXPECT_DOUBLE_EQ(m.value(0, 77), -40.0);
    EXPECT_DOUBLE_EQ(m.value(0, 0), -95.0);
    EXPECT_EQ(w.ItemText(item::kLegend0), L"1: Live");
    EXPECT_EQ(w.ItemText(item::kLegend0 + 1), L"2: Off");
    EXPECT_EQ(w.ItemText(item::kBottomLeft), L"Start 2.400 GHz");
    EXPECT_EQ(w.ItemText(item::kTitle), L"Real-Time FFT");

    const QImage image = Render(w, "plots_rtfft_fake");
    // The picture covers the whole window, while the chart reports its plot area and pixels in its
    // own coordinates. This offset joins the two, and without it the search would look beside the
    // trace.
    const QPoint origin = w.Chart().mapTo(&w, QPoint(0, 0));
    const QRect plot = w.Chart().plotArea().translated(origin);
    const QColor trace = QColour(TraceColours::ForRow(0));
    // The trace's highest pixel stands in the column of each raised bin, within one bin.
    const double binPx = plot.width() * 156250.0 / (s.GetStopFreq() - s.GetStartFreq());
    for (int bin : {77, 333}) {
        QPoint p;
        ASSERT_TRUE(w.Chart().valueToPixel(m.xValue(0, bin), m.value(0, bin), p));
        p += origin;
        // The start value lies below any row of the picture, so the first hit replaces it. The
        // comparison is strict, which leaves the leftmost of several equally high columns as the
        // best.
        int bestX = -1, bestY = 1 << 20;
        for (int x = p.x() - 30; x <= p.x() + 30; ++x) {
            const int y = TopmostOf(image, x, trace, plot.top(), plot.bottom());
            if (y >= 0 && y < bestY)
                bestY = y, bestX = x;
        }
        EXPECT_LE(std::abs(bestX - p.x()), std::ceil(binPx) + 1) << "bin " << bin;
        EXPECT_LE(std::abs(bestY - p.y()), 2) << "bin " << bin;
    }
    // The plot's background stays black where no trace is.
    EXPECT_TRUE(Near(image.pixelColor(plot.left() + 5, plot.top() + 5), QColor(0, 0, 0)));
}

TEST_F(PlotWindowsTest, HdTypesAreAskedWhereAllowedAndDecoded) {
    // The window asks for this when it opens its streams. Row 0, live, then gets type 4 instead of
    // 2, and row 1, average, gets type 3 instead of 0; the second half of the test shows the plain
    // pair.
    env.hd = true;
    CPlotWndRTFFT w(env);
    w.Create();
    w.GetSettings().GetTraceSettings(1)->SetOn(true); // type 0: average
    w.ExecuteCommand(cmd::kRestartAll, 0);
    ASSERT_EQ(env.rtStreams.size(), 2u);
    EXPECT_EQ(env.rtStreams[0]->fftType, 4);
    EXPECT_EQ(env.rtStreams[1]->fftType, 3);
    env.rtStreams[1]->Push(std::vector<float>(535, -61.5f));
    ASSERT_TRUE(ProcessUntil([&] { return w.GetTraceStatus(1) == 1; }, kWait));
    w.TickUpdateTimer();
    EXPECT_NEAR(w.Chart().model().value(1, 100), -61.5, 1.0 / 16);
    // A row stays hidden until its own sweep has arrived, even though its stream is open and
    // another row already has data.
    EXPECT_FALSE(w.Chart().model().isSeriesVisible(0)) << "no sweep in row 0 yet";

    env.hd = false;
    CPlotWndRTFFT sd(env);
    sd.Create();
    sd.GetSettings().GetTraceSettings(1)->SetOn(true);
    sd.ExecuteCommand(cmd::kRestartAll, 0);
    // Both windows use the same environment, so the second window's streams follow the first one's
    // two and start at index 2.
    EXPECT_EQ(env.rtStreams[2]->fftType, 2);
    EXPECT_EQ(env.rtStreams[3]->fftType, 0);
}

TEST_F(PlotWindowsTest, MaxHoldAndRecentMaximumAccumulateAcrossNotifications) {
    CPlotWndFFTDC w(env);
    w.Create();
    for (int row = 0; row < 3; ++row)
        w.GetSettings().GetTraceSettings(row)->SetOn(true); // types 5, 3, 4
    w.ExecuteCommand(cmd::kRestartAll, 0);
    ASSERT_EQ(env.rtStreams.size(), 3u);
    // The three rows ask for the same stream type although their trace types differ. The recent
    // maximum, the newest sweep and the max hold are therefore formed in the window from equal
    // input.
    for (const auto& st : env.rtStreams)
        EXPECT_EQ(st->fftType, 1);
    // After the first push the statuses are already 1 and the wait returns at once. It is the
    // event calls that deliver the later sweeps, one push at a time, so that each of them counts
    // as a sweep of its own. The fatal checks need a lambda without a return value.
    auto push = [&](float v) {
        for (const auto& st : env.rtStreams)
            st->Push(std::vector<float>(535, v));
        QCoreApplication::processEvents();
        ASSERT_TRUE(ProcessUntil([&] { return w.GetTraceStatus(0) == 1 && w.GetTraceStatus(2) == 1; }, kWait));
        QCoreApplication::sendPostedEvents();
        w.TickUpdateTimer();
    };
    // After 10, 80 and four times 20 the last five sweeps are 80, 20, 20, 20, 20, so row 0 still
    // shows 80. One more 20 pushes the 80 out of the five, while the max hold in row 2 keeps it.
    push(10.f);
    push(80.f);
    for (int i = 0; i < 4; ++i)
        push(20.f);
    const auto& m = w.Chart().model();
    EXPECT_DOUBLE_EQ(m.value(0, 7), 80.0) << "the 80 % sweep is among the last five";
    EXPECT_DOUBLE_EQ(m.value(1, 7), 20.0) << "type 3 shows the newest";
    EXPECT_DOUBLE_EQ(m.value(2, 7), 80.0) << "max hold";
    push(20.f);
    EXPECT_DOUBLE_EQ(m.value(0, 7), 20.0) << "gone after five further sweeps";
    EXPECT_DOUBLE_EQ(m.value(2, 7), 80.0);

    // Duty-cycle axis in percent; auto-scale of the shown sweeps.
    EXPECT_EQ(w.ItemText(item::kTitle), L"FFT Duty Cycle");
    EXPECT_EQ(m.axis(AxisId::Value).maximum(), 100);
    EXPECT_EQ(m.axis(AxisId::Value).minimum(), 0);
    EXPECT_EQ(w.ExecuteCommand(cmd::kAutoScale, 0), 1);
    EXPECT_EQ(w.GetSettings().GetRefLevel(), 80);
    // In this window the vertical scale setting holds the lower end of the axis in percent, not a
    // step per division. The shown values run from 20 to 80, which already are whole tens.
    EXPECT_EQ(w.GetSettings().GetVScale(), 20);
    EXPECT_EQ(m.axis(AxisId::Value).minimum(), 20);
}

// Power-vs-frequency over a library that opens 2417..2457 MHz with 40 points (1 MHz bins).
// The panel's items of a kind, found by id.
template <class Item>
Item* PanelItem(CGraphControl& control, int id) {
    // The result is null when no item has the id and also when the item is of another kind, so a
    // test should check it before use.
    return dynamic_cast<Item*>(control.Grid().FindItem(id));
}

class PvfWindowTest : public PlotWindowsTest {
protected:
    void SetUp() override {
        PlotWindowsTest::SetUp();
        // Whatever the window asks for, the stream comes back with 40 points over 40 MHz around
        // 2437 MHz. The change is made on a copy: the fake stream's asked member still shows the
        // window's own request, such as its 151 points.
        env.adjust = [](const PvfRequest& r) {
            PvfRequest o = r;
            o.centreKhz = 2437000;
            o.spanKhz = 40000;
            o.points = 40;
            return o;
        };
        w = std::make_unique<CPlotWndPvF>(env);
        w->Create();
        w->resize(820, 480);
        w->show();
    }
    // The window goes while the environment it was built on is still complete, so closing its
    // streams has somewhere to go.
    void TearDown() override { w.reset(); }

    // The row doubles as an index into the list of opened streams. That holds while each row has
    // opened its stream once; after a restart the test has to push into the back of the list
    // itself. Sending the posted events to the window delivers the notice without running the
    // event loop. A failed status check leaves this helper, but not the test that called it.
    void Push(int row, const std::vector<float>& v, int expectStatus = 1) {
        env.pvfStreams.at(static_cast<std::size_t>(row))->Push(v, 1765700000);
        QCoreApplication::sendPostedEvents(w.get());
        ASSERT_EQ(w->GetTraceStatus(row), expectStatus);
        w->TickUpdateTimer();
    }

    std::unique_ptr<CPlotWndPvF> w;
};

TEST_F(PvfWindowTest, TheFirstSweepAdoptsTheLibrarysWindowAndAveragingFollows) {
    CPlotSettingsPvF& s = w->PvfSettings();
    s.GetTraceSettings(0)->SetTraceType(0); // average
    w->ExecuteCommand(cmd::kRestartAll, 0);
    ASSERT_EQ(env.pvfStreams.size(), 1u);
    EXPECT_EQ(env.pvfStreams[0]->asked.points, 151) << "auto-coupled";
    // The settings hold hertz and the request kilohertz, hence the division.
    EXPECT_EQ(env.pvfStreams[0]->asked.centreKhz, s.GetCenterFreq() / 1000);
    EXPECT_EQ(env.streamCount[CPlotWndPvF::kGraphKind], 1);
    EXPECT_EQ(w->GetTraceStatus(0), 9);

    // The first sweep brings the stream's real window into the settings. The RBW follows as 40 MHz
    // over 40 points, which is 1 MHz, and the first bin's centre lies half a bin above 2417 MHz.
    Push(0, std::vector<float>(40, -100.f));
    EXPECT_EQ(s.GetCenterFreq(), 2437000000);
    EXPECT_EQ(s.GetFreqSpan(), 40000000);
    EXPECT_EQ(s.GetRBW(), 1000000);
    EXPECT_EQ(s.GetTraceSettings(0)->GetPointCount(), 40);
    EXPECT_EQ(w->ItemText(item::kCentre), L"2.437 GHz");
    const auto& m = w->Chart().model();
    EXPECT_DOUBLE_EQ(m.xValue(0, 0), 2417500000.0) << "bin centres";
    EXPECT_DOUBLE_EQ(m.value(0, 3), -100.0);

    Push(0, std::vector<float>(40, -50.f));
    // The first sweep seeds the average, and each later one enters with a weight of about 0.22
    // against 0.78 for the old value. The weights add up to 1 and work on the dB values
    // themselves: -50 after -100 gives about -88.94.
    EXPECT_FLOAT_EQ(static_cast<float>(m.value(0, 3)), -50.f * 0.22119140625f + -100.f * 0.77880859375f);

    // Stopping deletes the data; the series goes at the next tick.
    w->ExecuteCommand(cmd::kStopAll, 0);
    EXPECT_TRUE(env.pvfStreams[0]->closed);
    EXPECT_EQ(env.streamCount[CPlotWndPvF::kGraphKind], 0);
    EXPECT_FALSE(w->HasExportData());
    EXPECT_FALSE(w->IsUpdateTimerRunning());
}

TEST_F(PvfWindowTest, PausingKeepsThePictureAndResumingReopens) {
    w->ExecuteCommand(cmd::kRestartAll, 0);
    Push(0, std::vector<float>(40, -70.f));
    // Pausing closes the stream as stopping does, but keeps the data for drawing and export. The
    // same command resumes, and it opens a new stream instead of reviving the closed one, so the
    // list grows to two.
    w->ExecuteCommand(cmd::kPause, 0);
    EXPECT_TRUE(w->IsPaused());
    EXPECT_TRUE(env.pvfStreams[0]->closed);
    EXPECT_TRUE(w->HasExportData()) << "a paused plot keeps its picture";
    EXPECT_NE(w->ExportGraph().find(L"Paused"), std::wstring::npos);
    w->ExecuteCommand(cmd::kPause, 0);
    EXPECT_FALSE(w->IsPaused());
    ASSERT_EQ(env.pvfStreams.size(), 2u);
    EXPECT_FALSE(env.pvfStreams[1]->closed);
}

TEST_F(PvfWindowTest, RefusedStreamsReportWhy) {
    // A refused stream leaves status 3. With the session in state 3 the same refusal becomes
    // status 2, and the legend names the reason. The second restart is needed because the status
    // is set when opening is tried.
    env.refuse = true;
    w->ExecuteCommand(cmd::kRestartAll, 0);
    EXPECT_EQ(w->GetTraceStatus(0), 3);
    env.sessionState = 3;
    w->ExecuteCommand(cmd::kRestartAll, 0);
    EXPECT_EQ(w->GetTraceStatus(0), 2);
    EXPECT_NE(w->ItemText(item::kLegend0).find(L"not in this capture"), std::wstring::npos);
}

TEST_F(PvfWindowTest, TriggeredSweepsAndRearm) {
    w->PvfSettings().SetTriggerType(1);
    // Changing the setting alone does nothing to the stream. The command makes the window read the
    // new type, move the trigger line and open the stream, so no restart command is needed before
    // it.
    w->ExecuteCommand(cmd::kTriggerType, 0);
    const auto& line = w->Chart().model().line(0);
    EXPECT_DOUBLE_EQ(line.position, -40.0);
    EXPECT_EQ(line.label, L"Trigger -40 dBm");
    ASSERT_EQ(env.pvfStreams.size(), 1u);
    EXPECT_TRUE(env.pvfStreams[0]->asked.triggerOn);
    EXPECT_TRUE(env.pvfStreams[0]->asked.singleTrigger);
    // A single trigger holds after the sweep it caught: the status is 10 rather than 1 and the
    // trigger state goes from 1, waiting, to 2, caught.
    Push(0, std::vector<float>(40, -30.f), 10);
    EXPECT_EQ(w->PvfSettings().GetTriggerState(), 2);
    EXPECT_FALSE(w->ItemText(item::kSubtitle).empty()) << "the sweep's time";
    w->ExecuteCommand(cmd::kRearm, 0);
    // Re-arming resumes the stream that is already open. The count of resumes rises and the status
    // returns to 9 until the next sweep.
    EXPECT_EQ(env.pvfStreams[0]->resumes, 1);
    EXPECT_EQ(w->GetTraceStatus(0), 9);
    EXPECT_EQ(w->PvfSettings().GetTriggerState(), 1);

    w->PvfSettings().SetTriggerType(0);
    w->ExecuteCommand(cmd::kTriggerType, 0);
    // In a free run the line still exists in the model. It is parked at 100 dBm, outside the
    // visible levels, and is brought back by setting its position.
    EXPECT_DOUBLE_EQ(w->Chart().model().line(0).position, 100.0) << "above every y range";
}

// The argument held is the button state that goes with the event: the left button for a press and
// a drag, none for a release or for plain hovering. The event is sent, not posted, so its effect
// can be checked on the next line.
void SendMouse(QWidget& target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(target.mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &e);
}

TEST_F(PvfWindowTest, DraggingTheTriggerLineMovesTheLevelAndRestartsTheStreams) {
    CPlotSettingsPvF& s = w->PvfSettings();
    s.SetTriggerType(2);
    w->ExecuteCommand(cmd::kTriggerType, 0);
    ASSERT_EQ(env.pvfStreams.size(), 1u);
    platform::chart::ChartWidget& chart = w->Chart();
    QPoint line, target, away;
    // The three points share one x at the centre frequency and differ in level: on the line at
    // -40, at the drag's goal of -30, and at -80, well away from the line.
    ASSERT_TRUE(chart.valueToPixel(static_cast<double>(s.GetCenterFreq()), -40, line));
    ASSERT_TRUE(chart.valueToPixel(static_cast<double>(s.GetCenterFreq()), -30, target));
    ASSERT_TRUE(chart.valueToPixel(static_cast<double>(s.GetCenterFreq()), -80, away));

    // A press away from the line drags nothing.
    SendMouse(chart, QEvent::MouseButtonPress, away, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseMove, target, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseButtonRelease, target, Qt::NoButton);
    EXPECT_FLOAT_EQ(s.GetTriggerValue(), -40.f);
    EXPECT_EQ(env.pvfStreams.size(), 1u);

    SendMouse(chart, QEvent::MouseMove, line, Qt::NoButton);
    EXPECT_EQ(chart.cursor().shape(), Qt::SizeVerCursor) << "over the line";
    SendMouse(chart, QEvent::MouseButtonPress, line, Qt::LeftButton);
    SendMouse(chart, QEvent::MouseMove, target, Qt::LeftButton);
    // A pixel covers a fraction of a dB, so the level read back from the mouse position can differ
    // a little from -30.
    EXPECT_NEAR(s.GetTriggerValue(), -30.f, 0.5f);
    EXPECT_NEAR(chart.model().line(0).position, -30.0, 0.5);
    // The window tells the panel that item 217 has changed, so that the number shown there follows
    // the drag.
    EXPECT_NE(std::find(env.panelItems.begin(), env.panelItems.end(), 217), env.panelItems.end());
    EXPECT_EQ(env.pvfStreams.size(), 1u) << "the stream restarts at the release";
    // The settings and the line follow the mouse at once, but the stream is reopened only here.
    // Otherwise a single drag would close and open a stream at every mouse move.
    SendMouse(chart, QEvent::MouseButtonRelease, target, Qt::NoButton);
    ASSERT_EQ(env.pvfStreams.size(), 2u);
    EXPECT_NEAR(env.pvfStreams[1]->asked.triggerValue, -30.f, 0.5f);
    EXPECT_TRUE(env.pvfStreams[0]->closed);
}

TEST_F(PvfWindowTest, AnEndedStreamSwitchesItsTraceOffAndSaysWhy) {
    w->ExecuteCommand(cmd::kRestartAll, 0);
    auto stream = env.pvfStreams[0];
    stream->End(2);
    // Both calls are there so that the notice of code 2 has certainly been handled. Without them
    // the two checks below would pass simply because nothing had been delivered yet.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(w->GetSettings().GetTraceSettings(0)->IsOn()) << "code 2 is not an end";
    EXPECT_TRUE(env.messages.empty());
    stream->End(1);
    // Code 1 is a real end. The trace is switched off, the user gets one message, panel item 220
    // is refreshed and the legend reads Off, so the row does not look as if it were still waiting.
    ASSERT_TRUE(ProcessUntil([&] { return w->GetTraceStatus(0) == 3; }, kWait));
    EXPECT_FALSE(w->GetSettings().GetTraceSettings(0)->IsOn());
    EXPECT_EQ(env.messages, (std::vector<std::uint32_t>{ids::kStreamEnded}));
    EXPECT_NE(std::find(env.panelItems.begin(), env.panelItems.end(), 220), env.panelItems.end());
    EXPECT_EQ(w->ItemText(item::kLegend0), L"1: Off");
}

TEST_F(PvfWindowTest, PanelEditsChangeTheSettingsAndTheDrawnPlot) {
    CPlotSettingsPvF& s = w->PvfSettings();
    w->ExecuteCommand(cmd::kRestartAll, 0);
    ASSERT_EQ(env.pvfStreams.size(), 1u);
    // The first call builds the panel and fills its grid, and that ends in one restart. The
    // earlier stream is closed by then, so from here on sweeps have to go to the back of the list.
    CGraphControl* control = w->ControlPanel();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, w->ControlPanel()) << "made once";
    EXPECT_EQ(env.pvfStreams.size(), 2u) << "one restart once the grid is filled";
    env.pvfStreams.back()->Push(std::vector<float>(40, -70.f), 1765700000);
    QCoreApplication::sendPostedEvents(w.get());
    w->TickUpdateTimer();
    control->resize(240, 400);
    control->show();
    auto* ref = dynamic_cast<CPropGridItemEdit*>(control->Grid().FindItem(panel::kRefLevel));
    auto* span = dynamic_cast<CPropGridItemEdit*>(control->Grid().FindItem(panel::kSecondFreq));
    ASSERT_TRUE(ref && span);
    EXPECT_EQ(static_cast<std::int64_t>(ref->GetNumber()), s.GetRefLevel());
    EXPECT_EQ(static_cast<std::int64_t>(span->GetNumber()), s.GetFreqSpan());
    SaveScreen(control->grab().toImage(), "plots_pvf_panel");

    // The trace's height in the middle of the plot before and after a lower reference level.
    const QColor trace = QColour(TraceColours::ForRow(0));
    // The trace is flat at one level, so the middle column is enough to read its height. The
    // result is a row of the picture, counted from the top, and is -1 when the trace is not drawn
    // there.
    auto traceY = [&](const char* name) {
        const QImage image = Render(*w, name);
        const QPoint origin = w->Chart().mapTo(w.get(), QPoint(0, 0));
        const QRect plot = w->Chart().plotArea().translated(origin);
        return TopmostOf(image, plot.center().x(), trace, plot.top(), plot.bottom());
    };
    // The comparison rests on this start value. The trace at -70 dBm lies 50 dB under the top with
    // a reference of -20, and 20 dB under it with a reference of -50.
    ASSERT_EQ(s.GetRefLevel(), -20);
    const int before = traceY("plots_pvf_ref_before");
    ASSERT_GE(before, 0);
    ASSERT_TRUE(ref->TrySetNumber(-50, true));
    EXPECT_EQ(s.GetRefLevel(), -50);
    // The sweep is sent again to whichever stream is now the newest, so the check also holds if
    // the edit has reopened it.
    env.pvfStreams.back()->Push(std::vector<float>(40, -70.f), 1765700000);
    QCoreApplication::sendPostedEvents(w.get());
    w->TickUpdateTimer();
    const int after = traceY("plots_pvf_ref_after");
    ASSERT_GE(after, 0);
    EXPECT_LT(after, before - 20) << "-70 dBm sits nearer the top under -50 dBm";

    // A span edit restarts the stream over the new range; a trace switched off closes its row.
    const std::size_t opened = env.pvfStreams.size();
    ASSERT_TRUE(span->TrySetNumber(20000000.0, true));
    // No sweep is pushed between the edit and this check. A first sweep would adopt the fake
    // library's 40 MHz and overwrite the 20 MHz just entered.
    EXPECT_EQ(s.GetFreqSpan(), 20000000);
    EXPECT_GT(env.pvfStreams.size(), opened);
    EXPECT_EQ(env.pvfStreams.back()->asked.spanKhz, 20000);
    auto* trace0 = dynamic_cast<CPropGridItemOnOffClr*>(control->Grid().FindItem(panel::kTraceOn0));
    ASSERT_NE(trace0, nullptr);
    EXPECT_TRUE(trace0->IsOn());
    // A click is played in two steps: first the item takes the new state, then the handler that
    // the dialog would call reports it to the graph.
    trace0->SetOn(false);
    trace0->OnDlgCheck(false);
    EXPECT_FALSE(s.GetTraceSettings(0)->IsOn());
    EXPECT_TRUE(env.pvfStreams.back()->closed);
}

class PvtWindowTest : public PlotWindowsTest {
protected:
    void SetUp() override {
        PlotWindowsTest::SetUp();
        // The sensor tunes 100 kHz off and picks its own resolution.
        env.adjustPvt = [](const PvtPlotRequest& r) {
            PvtPlotRequest o = r;
            o.centreKhz = r.centreKhz + 100;
            o.rbwHz = 3000000;
            return o;
        };
        w = std::make_unique<CPlotWndPvT>(env);
        w->Create();
        w->resize(820, 480);
        w->show();
        // The sweep time is set before any stream is opened, so the tests can count on 5000
        // microseconds, or 50 per point with 100 points.
        PvtSettings().SetSweepTime(5000);
    }
    void TearDown() override { w.reset(); }
    CPlotSettingsPvT& PvtSettings() { return w->PvtSettings(); }

    // The sweep goes to the newest stream, so this also works after a restart. There is no tick
    // here, because the time plot fills its chart when the notice is delivered.
    void Push(const std::vector<float>& v, int expectStatus) {
        env.pvtStreams.back()->Push(v, 1765700000);
        QCoreApplication::sendPostedEvents(w.get());
        ASSERT_EQ(w->GetTraceStatus(0), expectStatus);
    }

    std::unique_ptr<CPlotWndPvT> w;
};

// A view opens a new graph's streams before it lays the graph out: the trace asks again once
// the chart has its width, a point per two pixels of it.
TEST_F(PlotWindowsTest, APvtPlotOpenedBeforeItsLayoutTakesItsPointsFromItsWidth) {
    CPlotWndPvT w(env);
    w.Create();
    // The chart has no real width at this moment, so the first request carries a provisional
    // number of points.
    w.OpenStreamsIfRunning();
    ASSERT_EQ(env.pvtStreams.size(), 1u);
    w.resize(820, 480);
    w.show();
    QCoreApplication::processEvents();
    // The second pass handles events that the first one posted while it was laying out the window.
    QCoreApplication::processEvents();
    ASSERT_EQ(env.pvtStreams.size(), 2u) << "opened again at its width";
    EXPECT_NEAR(static_cast<double>(env.pvtStreams.back()->asked.points), w.Chart().plotArea().width() / 2.0, 1.0);
    // A later resize keeps the stream.
    w.resize(700, 480);
    QCoreApplication::processEvents();
    // The count is taken from the width once. Were it taken at each resize, dragging a window's
    // edge would restart the stream over and over.
    EXPECT_EQ(env.pvtStreams.size(), 2u);
}

// A title too long for a narrow graph ends in an ellipsis and is read whole from its tooltip; so is
// every other label of the graph (captions, values, legend, markers, the bottom row).
TEST_F(PlotWindowsTest, ACutLabelEndsInAnEllipsisAndShowsItselfAsATooltip) {
    // As in a view: a child window whose cell may be narrower than its layout would like.
    QWidget cell;
    cell.resize(900, 300);
    CPlotWndPvT w(env, &cell);
    w.Create();
    w.SetMarkerMode(1);
    w.SetItemText(item::kMarker1X, L"2.437125 GHz");
    w.SetItemText(item::kMarker1Y, L"-61.5 dBm");
    w.SetItemText(item::kSubtitle, L"12/18/2026 11:42:07");
    w.setGeometry(0, 0, 900, 300);
    cell.show();
    auto* title = w.findChild<CLabel*>(QString::number(item::kTitle));
    ASSERT_NE(title, nullptr);
    const QString text = QString::fromStdWString(w.ItemText(item::kTitle));
    ASSERT_FALSE(text.isEmpty());
    // The picture itself is not used. Grabbing brings layout and painting up to date, so that the
    // tooltip can be judged before the window is narrowed.
    w.grab();
    EXPECT_TRUE(title->toolTip().isEmpty()) << "a title that fits has no tooltip";
    w.setGeometry(0, 0, 160, 300);
    QCoreApplication::processEvents();
    const QImage image = Render(w, "plots_cut_title");
    EXPECT_LT(title->width(), QFontMetrics(title->LabelFont()).horizontalAdvance(text));
    EXPECT_EQ(title->toolTip(), text);

    const int ids[] = {item::kTitle, item::kSubtitle, item::kCentreCaption, item::kCentre, item::kSpanCaption,
                       item::kSpan, item::kScaleCaption, item::kScale, item::kRbwCaption, item::kRbw,
                       item::kLegend0, item::kMarker1Caption, item::kMarker1X, item::kMarker1Y,
                       item::kMarker2Caption, item::kMarker2X, item::kBottomLeft, item::kBottomRight};
    int cut = 0;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const CLabel* l = w.ItemLabel(id);
        ASSERT_NE(l, nullptr);
        // Hidden and empty labels have nothing to cut. The counter below keeps the test from
        // passing when this skips too many of them.
        if (!l->isVisible() || l->GetText().isEmpty())
            continue;
        EXPECT_TRUE(w.rect().contains(QRect(l->mapTo(&w, QPoint()), l->size()))) << "not clipped by the window";
        if (l->TextFits()) {
            EXPECT_TRUE(l->toolTip().isEmpty());
        } else {
            ++cut;
            EXPECT_EQ(l->toolTip(), l->GetText());
        }
    }
    EXPECT_GE(cut, 3) << "a 160-pixel graph cuts several labels";
    // The subtitle gives way to the tool buttons rather than lying over them.
    const QRect subtitle = w.ItemLabel(item::kSubtitle)->geometry();
    for (const QToolButton* tool : w.findChildren<QToolButton*>())
        EXPECT_FALSE(subtitle.intersects(tool->geometry())) << tool->text().toStdString();

    // The legend keeps its frame in the trace colour, a marker caption in its marker colour.
    const auto framePixel = [&](int id) {
        const CLabel* l = w.ItemLabel(id);
        return image.pixelColor(l->mapTo(&w, QPoint(0, l->height() / 2)));
    };
    EXPECT_TRUE(Near(framePixel(item::kLegend0), QColour(w.GetTraceColor(0)), 8));
    EXPECT_TRUE(Near(framePixel(item::kMarker2Caption), QColour(w.GetMarker2Color()), 8));
}

TEST_F(PvtWindowTest, TheFirstSweepAdoptsTheOpenedStreamAndCentresTheAxisOnTheTrigger) {
    CPlotSettingsPvT& s = PvtSettings();
    const std::int64_t centre = s.GetCenterFreq();
    s.SetTriggerType(2);
    // The delay of 4000 exceeds half of the 5000 sweep. It is still sent, as position 4000 - 2500
    // = 1500, and becomes 0 when the first sweep arrives.
    s.SetTriggerDelay(4000); // more than half the sweep: dropped at the first data
    w->ExecuteCommand(cmd::kRestartAll, 0);
    ASSERT_EQ(env.pvtStreams.size(), 1u);
    const PvtPlotRequest& asked = env.pvtStreams[0]->asked;
    EXPECT_NEAR(static_cast<double>(asked.points), w->Chart().plotArea().width() / 2.0, 1.0) << "a point per two pixels";
    EXPECT_EQ(asked.sweepTime, 5000);
    EXPECT_EQ(asked.triggerPosition, 1500);
    EXPECT_TRUE(asked.triggerOn);
    EXPECT_FALSE(asked.singleTrigger);
    EXPECT_EQ(env.streamCount[CPlotWndPvT::kGraphKind], 1);
    EXPECT_EQ(w->GetTraceStatus(0), 9);

    std::vector<float> sweep(100, -90.f);
    sweep[50] = -40.f;
    // With a continuous trigger the status stays at 9 after a sweep and the trigger state stays at
    // 1, because the window goes on waiting for the next one.
    Push(sweep, 9);
    EXPECT_EQ(s.GetCenterFreq(), centre + 100000);
    EXPECT_EQ(s.GetResolutionHz(), 3000000);
    EXPECT_EQ(s.GetTriggerDelay(), 0);
    EXPECT_EQ(s.GetTriggerState(), 1);
    EXPECT_EQ(s.GetTraceSettings(0)->GetPointCount(), 100);
    // Adopting the stream's values and dropping the delay changes what these panel items show, so
    // the panel has to be told about each of them.
    for (int item : {207, 218, 215})
        EXPECT_NE(std::find(env.panelItems.begin(), env.panelItems.end(), item), env.panelItems.end()) << item;
    const auto& m = w->Chart().model();
    // With a trigger the axis is centred on the instant: half of 5000 to either side. Point 50 of
    // 100 then falls on -2500 + 50 * 50 = 0.
    EXPECT_DOUBLE_EQ(m.axis(AxisId::X).minimum(), -2500.0);
    EXPECT_DOUBLE_EQ(m.axis(AxisId::X).maximum(), 2500.0);
    EXPECT_DOUBLE_EQ(m.xValue(0, 50), 0.0) << "time 0 is the trigger instant";
    EXPECT_DOUBLE_EQ(m.value(0, 50), -40.0);
    EXPECT_EQ(w->ItemText(item::kBottomLeft), L"Start -2.500 ms");
    EXPECT_EQ(w->ItemText(item::kBottomRight), L"Stop 2.500 ms");
    EXPECT_EQ(w->ItemText(item::kSpan), L"5.000 ms");
    EXPECT_EQ(w->ItemText(item::kLegend0).find(L"Continuous trigger") != std::wstring::npos, true);
    EXPECT_FALSE(w->ItemText(item::kSubtitle).empty()) << "the sweep's time";

    // The trigger-instant marker stands 18 pixels left of the middle point, at its height.
    const QImage image = Render(*w, "plots_pvt_trigger");
    ASSERT_NE(w->TriggerMarker(), 0);
    const auto* marker = m.annotation(w->TriggerMarker());
    ASSERT_NE(marker, nullptr);
    QPoint middle;
    // Index 51 is what PvtPlotRequest::TriggerPointIndex gives for 100 points without a delay:
    // half the sweep is point 50, and the index is one past it.
    ASSERT_TRUE(w->Chart().valueToPixel(m.xValue(0, 51), -40, middle));
    EXPECT_NEAR(marker->rect.left, middle.x() - 18, 1);
    // The pulse is drawn in the trace's colour at the middle of the plot.
    const QPoint origin = w->Chart().mapTo(w.get(), QPoint(0, 0));
    QPoint pulse;
    ASSERT_TRUE(w->Chart().valueToPixel(0.0, -40, pulse));
    const QRect plot = w->Chart().plotArea().translated(origin);
    EXPECT_NEAR(TopmostOf(image, pulse.x() + origin.x(), QColour(TraceColours::ForRow(0)), plot.top(), plot.bottom()),
                pulse.y() + origin.y(), 2);

    w->ExecuteCommand(cmd::kStopAll, 0);
    EXPECT_TRUE(env.pvtStreams[0]->closed);
    EXPECT_EQ(env.streamCount[CPlotWndPvT::kGraphKind], 0);
    EXPECT_EQ(s.GetTriggerState(), 3);
    // The marker's handle is 0 when there is none, so stopping has to remove the annotation and
    // clear the handle together.
    EXPECT_EQ(w->TriggerMarker(), 0);
    EXPECT_FALSE(w->HasExportData());
}

TEST_F(PvtWindowTest, MissingSamplesLeaveGapsAndStayOutOfTheExport) {
    w->ExecuteCommand(cmd::kRestartAll, 0);
    EXPECT_FALSE(env.pvtStreams[0]->asked.triggerOn);
    // The values 255 and 300 are not levels but mark missing samples. They become gaps in the
    // chart instead of spikes above the plot. A free run ends in status 1.
    Push({-80.f, 255.f, 300.f, -70.f}, 1);
    const auto& m = w->Chart().model();
    EXPECT_DOUBLE_EQ(m.axis(AxisId::X).minimum(), 0.0) << "free run: 0 to the sweep time";
    EXPECT_DOUBLE_EQ(m.xValue(0, 3), 3750.0);
    EXPECT_DOUBLE_EQ(m.value(0, 0), -80.0);
    EXPECT_EQ(m.value(0, 1), kNoPoint);
    EXPECT_EQ(m.value(0, 2), kNoPoint);
    EXPECT_EQ(w->TriggerMarker(), 0) << "no trigger, no instant";
    std::wstring text;
    w->WriteExportData(text);
    EXPECT_EQ(text, L"Time (ms),(dBm)\n0.000,-80.0\n3.750,-70.0\n");
    int index = 0;
    double x = 0, level = 0;
    // The position 1300 is nearest to 1250, point 1. The search goes by time alone and still
    // succeeds on a gap; the caller has to look at the level to see that there is no value.
    ASSERT_TRUE(w->FindNearestPoint(1300, 0, index, x, level));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(level, kNoPoint) << "a missing sample reads as no point";
    // A stream with nothing new leaves the picture.
    env.pvtStreams[0]->newest.clear();
    env.pvtStreams[0]->Push({}, 0);
    QCoreApplication::sendPostedEvents(w.get());
    EXPECT_DOUBLE_EQ(m.value(0, 0), -80.0);
}

TEST_F(PvtWindowTest, ASingleTriggerWaitsForReArmAndKeysMoveOnlyInTime) {
    CPlotSettingsPvT& s = PvtSettings();
    s.SetTriggerType(1);
    s.SetMarkerOn(true);
    // The command opens the stream with the settings as they stand, so the trigger type and the
    // marker have to be set before it.
    w->ExecuteCommand(cmd::kTriggerType, 0);
    ASSERT_EQ(env.pvtStreams.size(), 1u);
    EXPECT_TRUE(env.pvtStreams[0]->asked.singleTrigger);
    EXPECT_DOUBLE_EQ(w->Chart().model().line(0).position, -40.0) << "the trigger line at the level";
    Push(std::vector<float>(100, -60.f), 10);
    EXPECT_EQ(s.GetTriggerState(), 2);
    w->ExecuteCommand(cmd::kRearm, 0);
    EXPECT_EQ(env.pvtStreams[0]->resumes, 1);
    EXPECT_EQ(s.GetTriggerState(), 1);
    EXPECT_EQ(w->GetTraceStatus(0), 9);

    // Left and right step by a point's time; up and down (level order) do nothing.
    ASSERT_EQ(s.GetMarkerValue(), 0);
    // The key goes straight to the window, so the test does not depend on which widget has the
    // focus. One step is the sweep time over the points, 5000 / 100 = 50 microseconds.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &right);
    EXPECT_EQ(s.GetMarkerValue(), 50);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    QCoreApplication::sendEvent(w.get(), &up);
    EXPECT_EQ(s.GetMarkerValue(), 50);
    EXPECT_EQ(w->FormatMarkerX(50), L"50 \u00b5s");

    // A new trigger level restarts the stream with it.
    s.SetTriggerValue(-55.f);
    w->ExecuteCommand(cmd::kTriggerLevel, 0);
    ASSERT_EQ(env.pvtStreams.size(), 2u);
    EXPECT_TRUE(env.pvtStreams[0]->closed);
    EXPECT_FLOAT_EQ(env.pvtStreams[1]->asked.triggerValue, -55.f);
}

// Where the trace of row 0 is highest within a column range of a rendered window; y of -1: nowhere.
QPoint TracePeak(CGraphWndCfx& w, const QImage& image, int fromX, int toX) {
    const QPoint origin = w.Chart().mapTo(&w, QPoint(0, 0));
    const QRect plot = w.Chart().plotArea().translated(origin);
    QPoint best(-1, -1);
    for (int x = std::max(fromX, plot.left()); x <= std::min(toX, plot.right()); ++x) {
        const int y = TopmostOf(image, x, QColour(TraceColours::ForRow(0)), plot.top(), plot.bottom());
        if (y >= 0 && (best.y() < 0 || y < best.y()))
            best = QPoint(x, y);
    }
    return best;
}

TEST_F(PvfWindowTest, ThePanelDrawsItsRowsInItsOwnLook) {
    CGraphControl* control = w->ControlPanel();
    ASSERT_NE(control, nullptr);
    control->resize(260, 720);
    control->show();
    platform::propgrid::PropertyGrid& grid = control->Grid();
    // The rows have to be laid out before their rectangles are asked for. The picture is then
    // taken of the viewport, so those rectangles apply to it without an offset.
    grid.UpdateLayout();
    QCoreApplication::processEvents();
    const QImage image = grid.viewport()->grab().toImage();
    SaveScreen(control->grab().toImage(), "plots_pvf_panel_drawn");
    const platform::propgrid::PropertyGridTheme& theme = grid.GetTheme();
    const QColor row(201, 215, 228);
    const int divider = grid.GetDividerX();

    const QRect ref = grid.ItemRect(grid.FindItem(panel::kRefLevel));
    ASSERT_FALSE(ref.isEmpty());
    EXPECT_EQ(image.pixelColor(5, ref.center().y()), theme.category) << "the strip left of the captions";
    EXPECT_EQ(image.pixelColor(divider, ref.center().y()), theme.category) << "the divider";
    // The row's rectangle includes the dividing line as its last pixel row, which is why the value
    // and caption colours are sampled higher up.
    EXPECT_EQ(image.pixelColor(divider - 3, ref.bottom()), theme.category) << "the line under the row";
    EXPECT_EQ(image.pixelColor(20, ref.top() + 1), row);
    EXPECT_EQ(image.pixelColor(ref.right() - 3, ref.center().y()), row) << "the value part";

    // A category: its own colour, a bold caption and the expand box at the left.
    const QRect scale = grid.ItemRect(grid.FindItem(panel::kScale));
    EXPECT_EQ(image.pixelColor(divider - 3, scale.center().y()), theme.category);
    EXPECT_EQ(image.pixelColor(2, scale.center().y()), theme.text) << "the box's frame";
    EXPECT_EQ(image.pixelColor(6, scale.center().y()), theme.text) << "its minus sign";

    // Read-only items (the trigger level of a free run) speak in grey.
    const QRect level = grid.ItemRect(grid.FindItem(panel::kTriggerLevel));
    // Smoothed glyphs have few pixels in the pure text colour, so a handful of exact matches is
    // enough. The scan starts right of the strip and stops before the divider and the line under
    // the row; the caption must contain no pixel in the normal text colour.
    int greyed = 0, black = 0;
    for (int y = level.top(); y < level.bottom(); ++y)
        for (int x = 17; x < divider - 1; ++x)
            greyed += image.pixelColor(x, y) == QColor(198, 193, 187), black += image.pixelColor(x, y) == theme.text;
    EXPECT_GT(greyed, 5) << "the caption's glyphs";
    EXPECT_EQ(black, 0);
}

TEST_F(PvfWindowTest, PanelTriggerResolutionAndTraceListsReachTheSettingsAndStreams) {
    CPlotSettingsPvF& s = w->PvfSettings();
    w->ExecuteCommand(cmd::kRestartAll, 0);
    CGraphControl* control = w->ControlPanel();
    ASSERT_NE(control, nullptr);
    control->resize(260, 700);
    control->show();
    QCoreApplication::processEvents();
    SaveScreen(control->grab().toImage(), "plots_pvf_panel_full");
    auto* type = PanelItem<CPropGridItem>(*control, panel::kTriggerType);
    auto* level = PanelItem<CPropGridItemEdit>(*control, panel::kTriggerLevel);
    auto* couple = PanelItem<CPropGridItemCheck>(*control, panel::kAutoCouple);
    auto* rbw = PanelItem<CPropGridItemEdit>(*control, panel::kRbw);
    auto* markerTrace = PanelItem<CPropGridItem>(*control, panel::kMarkerTrace);
    auto* powerTrace = PanelItem<CPropGridItem>(*control, panel::kChannelPowerTrace);
    auto* threshold = PanelItem<CPropGridItemEdit>(*control, panel::kPeakThreshold);
    ASSERT_TRUE(type && level && couple && rbw && markerTrace && powerTrace && threshold);

    // The trigger: a continuous trigger at a new level restarts the streams with both.
    EXPECT_TRUE(level->GetReadOnly());
    type->OnValueChanged(L"Continuous trigger");
    EXPECT_EQ(s.GetTriggerType(), 2);
    EXPECT_FALSE(level->GetReadOnly());
    EXPECT_TRUE(env.pvfStreams.back()->asked.triggerOn);
    EXPECT_FALSE(env.pvfStreams.back()->asked.singleTrigger);
    ASSERT_TRUE(level->TrySetNumber(-55, true));
    EXPECT_FLOAT_EQ(env.pvfStreams.back()->asked.triggerValue, -55.f);
    EXPECT_DOUBLE_EQ(w->Chart().model().line(0).position, -55.0) << "the trigger line follows";

    // Resolution: auto-coupled the RBW item takes no input; uncoupled the points follow the RBW.
    EXPECT_TRUE(couple->GetCheck());
    EXPECT_TRUE(rbw->GetReadOnly());
    couple->SetCheck(false);
    couple->OnDlgCheck(false);
    EXPECT_FALSE(s.GetAutoCouple());
    EXPECT_FALSE(rbw->GetReadOnly());
    // With coupling off the point count comes from the span and the RBW. The expected value is
    // computed by the same function as the request, so this checks that the window passes its
    // current settings and the uncoupled flag.
    EXPECT_EQ(env.pvfStreams.back()->asked.points, PvfRequest::PointsFor(false, s.GetFreqSpan(), s.GetRBW()));

    // The lists name the trace rows; the channel power may be of none.
    const std::vector<std::wstring> names{L"Trace 1", L"Trace 2", L"Trace 3"};
    EXPECT_EQ(markerTrace->GetConstraints(), names);
    markerTrace->OnValueChanged(L"Trace 2");
    EXPECT_EQ(s.GetMarkerTraceIndex(), 1);
    // The fourth entry is the one for no trace. It is stored as -1, while the rows are stored from
    // 0, so Trace 3 is 2.
    EXPECT_EQ(powerTrace->GetConstraints().size(), 4u);
    powerTrace->OnValueChanged(L"Trace 3");
    EXPECT_EQ(s.GetChannelPowerTraceIndex(), 2);
    powerTrace->OnValueChanged(LoadResString(ids::kNone));
    EXPECT_EQ(s.GetChannelPowerTraceIndex(), -1);

    // The peak threshold takes input only while the markers are on.
    EXPECT_EQ(threshold->GetMax(), 10);
    EXPECT_TRUE(threshold->GetReadOnly());
    auto* markers = PanelItem<CPropGridItemOnOffClr>(*control, panel::kMarkers);
    markers->SetOn(true);
    markers->OnDlgCheck(true);
    EXPECT_TRUE(s.GetMarkerOn());
    EXPECT_FALSE(threshold->GetReadOnly());
    ASSERT_TRUE(threshold->TrySetNumber(6, true));
    EXPECT_EQ(s.GetPeakThreshold(), 6);
}

TEST_F(PvtWindowTest, PanelEditsRestartTheSweepAndTheTriggerButtonFollowsTheState) {
    // The sweep limits are fixed numbers divided by this unit: 7864320 / 4096 = 1920 and 393216000
    // / 4096 = 96000. It is set before the panel is made, since the limits are put into the items
    // when the grid is filled.
    env.resolutionUnit = 4096;
    CPlotSettingsPvT& s = PvtSettings();
    w->ExecuteCommand(cmd::kRestartAll, 0);
    CGraphControl* control = w->ControlPanel();
    ASSERT_NE(control, nullptr);
    control->resize(260, 560);
    control->show();
    QCoreApplication::processEvents();
    auto* sweep = PanelItem<CPropGridItemEdit>(*control, panel::kSweepTime);
    auto* rbw = PanelItem<CPropGridItemEdit>(*control, panel::kRbw);
    auto* delay = PanelItem<CPropGridItemEdit>(*control, panel::kTriggerDelay);
    auto* level = PanelItem<CPropGridItemEdit>(*control, panel::kTriggerLevel);
    auto* type = PanelItem<CPropGridItem>(*control, panel::kTriggerType);
    auto* trigger = PanelItem<CPropGridItemButton>(*control, panel::kTrigger);
    auto* ref = PanelItem<CPropGridItemEdit>(*control, panel::kRefLevel);
    ASSERT_TRUE(sweep && rbw && delay && level && type && trigger && ref);
    EXPECT_EQ(sweep->GetMin(), 7864320 / 4096);
    EXPECT_EQ(sweep->GetMax(), 393216000 / 4096);
    EXPECT_EQ(sweep->GetNumber(), 5000);
    EXPECT_EQ(rbw->GetMin(), 50000);
    EXPECT_EQ(rbw->GetMax(), 78125) << "the band's finest resolution";
    EXPECT_TRUE(level->GetReadOnly()) << "free run: no level";
    EXPECT_EQ(type->GetConstraints(), (std::vector<std::wstring>{L"Free run", L"Single trigger", L"Continuous trigger"}));
    SaveScreen(control->grab().toImage(), "plots_pvt_panel");

    // The reference level moves the drawn trace; the sweep comes again from the restarted stream.
    auto push = [&](float dbm) {
        env.pvtStreams.back()->Push(std::vector<float>(100, dbm), 1765700000);
        QCoreApplication::sendPostedEvents(w.get());
    };
    push(-70.f);
    const QImage before = Render(*w, "plots_pvt_ref_before");
    const int middle = w->Chart().mapTo(w.get(), w->Chart().plotArea().center()).x();
    const int yBefore = TracePeak(*w, before, middle, middle).y();
    ASSERT_GE(yBefore, 0);
    ASSERT_TRUE(ref->TrySetNumber(-50, true));
    // The edit of the reference level has restarted the stream, so without another sweep there
    // would be no trace to measure.
    push(-70.f);
    const int yAfter = TracePeak(*w, Render(*w, "plots_pvt_ref_after"), middle, middle).y();
    ASSERT_GE(yAfter, 0);
    EXPECT_LT(yAfter, yBefore - 20) << "-70 dBm sits nearer the top under -50 dBm";

    // A new sweep time restarts the stream with it and widens the delay's range; the same again
    // sends nothing.
    std::size_t opened = env.pvtStreams.size();
    // The delay may reach half the sweep time to either side, so doubling the sweep from 5000 to
    // 10000 widens its limits to -5000 .. 5000.
    ASSERT_TRUE(sweep->TrySetNumber(10000, true));
    EXPECT_EQ(s.GetSweepTime(), 10000);
    ASSERT_EQ(env.pvtStreams.size(), opened + 1);
    EXPECT_EQ(env.pvtStreams.back()->asked.sweepTime, 10000);
    EXPECT_EQ(delay->GetMin(), -5000);
    EXPECT_EQ(delay->GetMax(), 5000);
    // Confirming a number that is already set must not disturb a running sweep, so the stream
    // count stays as it was.
    sweep->TrySetNumber(10000, true);
    EXPECT_EQ(env.pvtStreams.size(), opened + 1);

    // A single trigger: the button waits until the sweep was caught, then re-arms the stream.
    type->OnValueChanged(L"Single trigger");
    EXPECT_EQ(s.GetTriggerType(), 1);
    EXPECT_FALSE(level->GetReadOnly());
    EXPECT_TRUE(env.pvtStreams.back()->asked.singleTrigger);
    EXPECT_FALSE(trigger->GetDialog()->AreButtonsEnabled());
    // The catch enables the button through the graph's own refresh of its panel. Pressing it
    // resumes the same stream and puts the button to rest until the next catch.
    push(-60.f);
    EXPECT_EQ(w->GetTraceStatus(0), 10);
    EXPECT_TRUE(trigger->GetDialog()->AreButtonsEnabled()) << "the graph refreshed its panel";
    trigger->OnDlgButton(controls::kIdButton1);
    EXPECT_EQ(env.pvtStreams.back()->resumes, 1);
    EXPECT_EQ(s.GetTriggerState(), 1);
    EXPECT_FALSE(trigger->GetDialog()->AreButtonsEnabled());

    // The delay places the sweep around the trigger instant; an unchanged level sends nothing.
    opened = env.pvtStreams.size();
    ASSERT_TRUE(delay->TrySetNumber(1000, true));
    ASSERT_EQ(env.pvtStreams.size(), opened + 1);
    EXPECT_EQ(env.pvtStreams.back()->asked.triggerPosition, 1000 - 5000);
    level->TrySetNumber(s.GetTriggerValue(), true);
    EXPECT_EQ(env.pvtStreams.size(), opened + 1);
}

TEST_F(PlotWindowsTest, RealTimeFftPanelSpanMovesThePeakAndTraceTypesChooseStreamAndColour) {
    CPlotWndRTFFT w(env);
    w.Create();
    w.resize(820, 480);
    w.show();
    w.ExecuteCommand(cmd::kRestartAll, 0);
    CGraphControl* control = w.ControlPanel();
    ASSERT_NE(control, nullptr);
    control->resize(260, 560);
    control->show();
    QCoreApplication::processEvents();
    SaveScreen(control->grab().toImage(), "plots_rtfft_panel");
    CGraphSettings& s = w.GetSettings();
    // A peak at 2.45 GHz in whatever window the stream covers.
    const double peakHz = 2450000000.0;
    auto pushPeak = [&] {
        const auto stream = env.rtStreams.back();
        const double rbw = static_cast<double>(s.GetRBW());
        // The stream covers half an RBW more at each end than the plot, so its width over the RBW
        // is the point count: (83437500 + 156250) / 156250 = 535 for the full band. The bin is
        // counted from the plot's start, which puts 2.45 GHz at bin 320.
        const int n = static_cast<int>((stream->stopHz - stream->startHz) / rbw);
        const int bin = static_cast<int>(std::lround((peakHz - static_cast<double>(s.GetStartFreq())) / rbw));
        stream->Push(Spectrum(n, {{bin, -40.f}}));
        EXPECT_TRUE(ProcessUntil([&] { return w.GetTraceStatus(0) == 1; }, kWait));
        w.TickUpdateTimer();
    };
    auto peakColumn = [&](const char* name) {
        const QImage image = Render(w, name);
        const QPoint p = TracePeak(w, image, 0, image.width());
        QPoint expected;
        // This lambda returns a column, so it can only use checks that let it go on; the fatal
        // ones require a void return.
        EXPECT_TRUE(w.Chart().valueToPixel(peakHz, -40, expected));
        EXPECT_NEAR(p.x(), expected.x() + w.Chart().mapTo(&w, QPoint(0, 0)).x(), 4) << name;
        return p.x();
    };
    pushPeak();
    const int wide = peakColumn("plots_rtfft_span_before");
    auto* span = PanelItem<CPropGridItemEdit>(*control, panel::kSecondFreq);
    ASSERT_NE(span, nullptr);
    ASSERT_TRUE(span->TrySetNumber(40000000, true));
    // The span is rounded to the RBW grid, so it may differ from 40 MHz by a step or so.
    EXPECT_LT(s.GetFreqSpan(), 41000000);
    pushPeak();
    const int narrow = peakColumn("plots_rtfft_span_after");
    // The peak is 8.25 MHz above the centre. That is about a tenth of the plot's width at 83.4 MHz
    // and about a fifth at 40 MHz.
    EXPECT_GT(std::abs(narrow - wide), 20) << "a narrower span spreads the peak away from the centre";

    // Trace types: max hold asks for its stream type and offers the colour; live never does.
    auto* type0 = PanelItem<CPropGridItem>(*control, panel::kTraceType0);
    auto* trace0 = PanelItem<CPropGridItemOnOffClr>(*control, panel::kTraceOn0);
    ASSERT_TRUE(type0 && trace0);
    EXPECT_EQ(type0->GetValue(), L"Live");
    ASSERT_NE(trace0->GetDialog()->GetColourButton(), nullptr);
    EXPECT_FALSE(trace0->GetDialog()->GetColourButton()->isEnabled()) << "live: no colour";
    const std::size_t opened = env.rtStreams.size();
    // The trace types are stored as 1 for live and 2 for max hold. The change reopens the row's
    // stream and unlocks the colour button, which live keeps locked.
    type0->OnValueChanged(L"Max hold");
    EXPECT_EQ(s.GetTraceSettings(0)->GetTraceType(), 2);
    EXPECT_GT(env.rtStreams.size(), opened) << "the row restarted";
    EXPECT_TRUE(trace0->GetDialog()->GetColourButton()->isEnabled());
    type0->OnValueChanged(L"Live");
    EXPECT_EQ(s.GetTraceSettings(0)->GetTraceType(), 1);
    EXPECT_FALSE(trace0->GetDialog()->GetColourButton()->isEnabled());

    // Start and stop: the items take the ends; a stop below the start pulls the start below it.
    auto* mode = PanelItem<CPropGridItemCombo>(*control, panel::kFreqMode);
    auto* first = PanelItem<CPropGridItemEdit>(*control, panel::kFirstFreq);
    ASSERT_TRUE(mode && first);
    // The same two items change their meaning with the mode: the item held in span takes the stop
    // frequency from here on, not a width.
    mode->SetCurSel(1);
    mode->OnDlgSelChange(1);
    EXPECT_EQ(s.GetFreqMode(), 1);
    EXPECT_EQ(first->GetCaption(), L"Start");
    EXPECT_EQ(first->GetNumber(), static_cast<double>(s.GetStartFreq()));
    EXPECT_EQ(span->GetNumber(), static_cast<double>(s.GetStopFreq()));
    const std::int64_t stop = s.GetStopFreq();
    ASSERT_TRUE(first->TrySetNumber(2410000000.0, true));
    EXPECT_EQ(s.GetStartFreq(), 2410000000);
    EXPECT_EQ(s.GetStopFreq(), stop);
    EXPECT_EQ(env.rtStreams.back()->startHz, 2410000000 - s.GetRBW() / 2) << "the stream restarted over the new range";
    // The new stop lies 5 MHz below the start of 2410 MHz. The edit is kept and the start gives
    // way, so the range never ends up reversed.
    ASSERT_TRUE(span->TrySetNumber(2405000000.0, true));
    // (the window then keeps the range on its RBW grid, at least three RBWs wide)
    EXPECT_NEAR(static_cast<double>(s.GetStopFreq()), 2405000000.0, static_cast<double>(s.GetRBW()));
    EXPECT_LT(s.GetStartFreq(), s.GetStopFreq());
    EXPECT_LT(s.GetStartFreq(), 2405000000);
}

TEST_F(PlotWindowsTest, ThePanelsBandListOffersTheMonitoredBandsAndAChoiceShowsTheWholeBand) {
    GraphBand five;
    five.id = L"5g", five.name = L"5 GHz";
    five.startHz = 5470000000, five.endHz = 5725000000;
    five.resBwHz = 312500, five.maxResolutionHz = 78125, five.runtimeId = 3, five.monitored = true;
    // The bands have to be in the table before the window and its panel are made. The copy differs
    // from the 5 GHz band in being unmonitored, and for that reason it must not appear in the
    // list.
    env.bands.bands[five.id] = five;
    GraphBand idle = five;
    idle.id = L"idle", idle.name = L"Not monitored", idle.monitored = false;
    env.bands.bands[idle.id] = idle;
    CPlotWndRTFFT w(env);
    w.Create();
    w.ExecuteCommand(cmd::kRestartAll, 0);
    CGraphControl* control = w.ControlPanel();
    ASSERT_NE(control, nullptr);
    auto* band = PanelItem<CPropGridItem>(*control, panel::kBand);
    ASSERT_NE(band, nullptr);
    std::vector<std::wstring> names = band->GetConstraints();
    // The order in which the table hands out its bands is not part of this test, so the names are
    // sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"2.4 GHz", L"5 GHz"}));
    EXPECT_EQ(band->GetValue(), L"2.4 GHz");
    band->OnValueChanged(L"5 GHz");
    const CGraphSettings& s = w.GetSettings();
    EXPECT_EQ(s.GetBandId(), L"5g");
    EXPECT_EQ(s.GetCenterFreq(), five.centreHz());
    EXPECT_EQ(s.GetRBW(), 312500) << "coupled: the band's RBW";
    // The request names the band by its runtime id, 3, and not by its text id.
    EXPECT_EQ(env.rtStreams.back()->band, 3) << "the stream restarted on the band";
    EXPECT_EQ(PanelItem<CPropGridItemEdit>(*control, panel::kFirstFreq)->GetNumber(), static_cast<double>(s.GetCenterFreq()));
}

// Pixels of the channel overlay's bracket colours inside the plot.
int OverlayPixels(CGraphWndCfx& w, const QImage& image) {
    const QPoint origin = w.Chart().mapTo(&w, QPoint(0, 0));
    const QRect plot = w.Chart().plotArea().translated(origin);
    int n = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            if (image.pixelColor(x, y) == QColour(0xFF8000) || image.pixelColor(x, y) == QColour(0x80FF80))
                ++n;
    return n;
}

TEST_F(PlotWindowsTest, TheChannelGroupListChoosesTheChannelsTheOverlayDraws) {
    const std::vector<GraphChannel> wifi = env.bands.channelSets[L"wifi"];
    env.bands.channelSets[L"all"] = wifi;
    // The indices count from 0, so 0, 5 and 10 are channels 1, 6 and 11. The third group lies in
    // the 5 GHz range and is therefore not offered while the 2.4 GHz band is chosen.
    env.bands.channelSets[L"three"] = {wifi[0], wifi[5], wifi[10]};
    env.bands.groups = {{L"all", L"All channels", 2401000000, 2483000000},
                        {L"three", L"1, 6 and 11", 2401000000, 2473000000},
                        {L"five", L"UNII-2e", 5470000000, 5725000000}};
    CPlotWndRTFFT w(env);
    w.Create();
    w.resize(820, 480);
    w.show();
    CGraphControl* control = w.ControlPanel();
    ASSERT_NE(control, nullptr);
    CGraphSettings& s = w.GetSettings();
    auto* group = PanelItem<CPropGridItem>(*control, panel::kChannelGroup);
    auto* identifier = PanelItem<CPropGridItemOnOffClr>(*control, panel::kChannelId);
    ASSERT_TRUE(group && identifier);
    EXPECT_EQ(group->GetConstraints(), (std::vector<std::wstring>{L"All channels", L"1, 6 and 11"})) << "the band's groups";
    EXPECT_EQ(group->GetValue(), L"All channels") << "none stored: the first";
    EXPECT_EQ(s.GetChannelIdentifier(), L"all");
    EXPECT_TRUE(identifier->IsOn());
    const int all = OverlayPixels(w, Render(w, "plots_channel_group_all"));

    group->OnValueChanged(L"1, 6 and 11");
    EXPECT_EQ(s.GetChannelIdentifier(), L"three");
    const int three = OverlayPixels(w, Render(w, "plots_channel_group_three"));
    EXPECT_GT(three, 0);
    // The exact number of pixels depends on the layout, so the check asks for less than half: 3
    // brackets against 13 leave ample room.
    EXPECT_LT(three * 2, all) << "three brackets where there were thirteen";

    // Too wide a span switches the category off and locks it; the stored choice stays on.
    env.bands.bands[FakeGraphBands::TwoPointFour().id].endHz = 2700000000;
    PanelItem<CPropGridItem>(*control, panel::kBand)->OnValueChanged(L"2.4 GHz");
    EXPECT_GT(s.GetFreqSpan(), BandChannelRules::kMaxChannelIdSpanHz);
    EXPECT_FALSE(identifier->IsOn());
    EXPECT_TRUE(group->GetReadOnly());
    EXPECT_TRUE(s.GetChannelIdentifierOn());
}

TEST_F(PlotWindowsTest, ChannelModeHoldsTheFrequencyItemsToAMonitoredChannel) {
    CPlotWndRTFFT w(env);
    w.Create();
    w.resize(820, 480);
    w.show();
    w.ExecuteCommand(cmd::kRestartAll, 0);
    CGraphControl* control = w.ControlPanel();
    ASSERT_NE(control, nullptr);
    control->resize(260, 640);
    control->show();
    CGraphSettings& s = w.GetSettings();
    auto* mode = PanelItem<CPropGridItemCombo>(*control, panel::kFreqMode);
    auto* band = PanelItem<CPropGridItem>(*control, panel::kBand);
    auto* centre = PanelItem<CPropGridItemEdit>(*control, panel::kFirstFreq);
    auto* span = PanelItem<CPropGridItemEdit>(*control, panel::kSecondFreq);
    ASSERT_TRUE(mode && band && centre && span);
    EXPECT_EQ(mode->GetDialog()->GetEntries(),
              (std::vector<std::wstring>{L"Center and span", L"Start and stop", L"Channel"}));

    // The default range's centre (2441.75 MHz) is nearest channel 7.
    const std::size_t opened = env.rtStreams.size();
    // The third entry stands for channel mode. Channel 7 is centred on 2442 MHz, 0.25 MHz from the
    // old centre, and its 22 MHz width becomes the span.
    mode->SetCurSel(2);
    mode->OnDlgSelChange(2);
    EXPECT_EQ(s.GetFreqMode(), 2);
    EXPECT_EQ(band->GetCaption(), L"Channel");
    EXPECT_EQ(band->GetValue(), L"Channel 7");
    EXPECT_EQ(band->GetConstraints().size(), 14u) << "the band, then its channels";
    // (the window keeps the range on its RBW grid)
    const double rbw = static_cast<double>(s.GetRBW());
    EXPECT_NEAR(static_cast<double>(s.GetCenterFreq()), 2442e6, rbw);
    EXPECT_NEAR(static_cast<double>(s.GetFreqSpan()), 22e6, rbw);
    EXPECT_TRUE(centre->GetReadOnly());
    // Equal limits pin the centre to the channel in addition to the item being read-only.
    EXPECT_EQ(centre->GetMin(), static_cast<double>(s.GetCenterFreq()));
    EXPECT_EQ(centre->GetMax(), static_cast<double>(s.GetCenterFreq()));
    // The upper band edge is the nearer one: 2483.5 - 2442 = 41.5 MHz, doubled 83 MHz. The largest
    // grid multiple within it is 531 * 156250 = 82968750.
    EXPECT_EQ(span->GetMax(), 82968750) << "twice the distance to the nearer band edge, on the RBW grid";
    EXPECT_GT(env.rtStreams.size(), opened) << "restarted over the channel";
    EXPECT_NEAR(static_cast<double>(env.rtStreams.back()->startHz), 2431e6, 2 * rbw);

    // A wider view keeps the channel's centre; another channel from the list moves to it.
    const std::int64_t channelCentre = s.GetCenterFreq();
    ASSERT_TRUE(span->TrySetNumber(40000000, true));
    EXPECT_NEAR(static_cast<double>(s.GetCenterFreq()), static_cast<double>(channelCentre), rbw);
    EXPECT_NEAR(static_cast<double>(s.GetFreqSpan()), 40e6, rbw);
    band->OnValueChanged(L"Channel 11");
    // Choosing another channel also resets the span to that channel's 22 MHz, so the 40 MHz
    // entered before does not carry over.
    EXPECT_NEAR(static_cast<double>(s.GetCenterFreq()), 2462e6, rbw);
    EXPECT_NEAR(static_cast<double>(s.GetFreqSpan()), 22e6, rbw);
    EXPECT_EQ(centre->GetNumber(), static_cast<double>(s.GetCenterFreq()));
    EXPECT_NEAR(w.Chart().model().axis(AxisId::X).minimum(), 2451e6, rbw) << "the plot shows the channel";
    EXPECT_NEAR(w.Chart().model().axis(AxisId::X).maximum(), 2473e6, rbw);
    QCoreApplication::processEvents();
    SaveScreen(control->grab().toImage(), "plots_panel_channel_mode");
    Render(w, "plots_rtfft_channel_mode");

    // Back to centre and span: the band again, the centre editable.
    mode->SetCurSel(0);
    mode->OnDlgSelChange(0);
    EXPECT_EQ(band->GetCaption(), L"Band");
    EXPECT_EQ(band->GetValue(), L"2.4 GHz");
    EXPECT_FALSE(centre->GetReadOnly());

    // Without start and stop (power vs time) the second entry is channel mode.
    CPlotWndPvT pvt(env);
    pvt.Create();
    CGraphControl* pvtControl = pvt.ControlPanel();
    ASSERT_NE(pvtControl, nullptr);
    auto* pvtMode = PanelItem<CPropGridItemCombo>(*pvtControl, panel::kFreqMode);
    ASSERT_NE(pvtMode, nullptr);
    EXPECT_EQ(pvtMode->GetDialog()->GetEntries(), (std::vector<std::wstring>{L"Center and span", L"Channel"}));
    // The entry's place in the list is not the mode's number. With start and stop left out, entry
    // 1 has to be stored as mode 2, so code that works with this list must translate between the
    // two.
    pvtMode->SetCurSel(1);
    pvtMode->OnDlgSelChange(1);
    EXPECT_EQ(pvt.GetSettings().GetFreqMode(), 2);
    EXPECT_EQ(PanelItem<CPropGridItem>(*pvtControl, panel::kBand)->GetValue(), L"Channel 7");
}

TEST_F(PlotWindowsTest, DutyCyclePanelRefusesALowerLevelAtOrAboveTheUpper) {
    CPlotWndFFTDC w(env);
    w.Create();
    w.resize(820, 480);
    CGraphControl* control = w.ControlPanel();
    ASSERT_NE(control, nullptr);
    CGraphSettings& s = w.GetSettings();
    auto* upper = PanelItem<CPropGridItemEdit>(*control, 212);
    auto* lower = PanelItem<CPropGridItemEdit>(*control, 211);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->GetMax(), 100);
    // The upper level is kept as the reference level and the lower one as the vertical scale. Both
    // are remembered here, since a refused edit has to leave them untouched.
    const std::int64_t ref = s.GetRefLevel(), bottom = s.GetVScale();
    // The item itself accepts the number and returns true; the refusal comes from the graph's
    // panel afterwards. Equal levels are refused too, because the axis would have no height.
    ASSERT_TRUE(upper->TrySetNumber(static_cast<double>(bottom), true));
    EXPECT_EQ(env.messages, (std::vector<std::uint32_t>{ids::kUpperNotAboveLower}));
    EXPECT_EQ(s.GetRefLevel(), ref);
    EXPECT_EQ(upper->GetNumber(), static_cast<double>(ref)) << "the item shows the stored level again";
    ASSERT_TRUE(lower->TrySetNumber(static_cast<double>(ref), true));
    EXPECT_EQ(env.messages.back(), ids::kLowerNotBelowUpper);
    EXPECT_EQ(s.GetVScale(), bottom);
    ASSERT_TRUE(upper->TrySetNumber(static_cast<double>(bottom + 10), true));
    EXPECT_EQ(s.GetRefLevel(), bottom + 10);
    EXPECT_DOUBLE_EQ(w.Chart().model().axis(AxisId::Value).maximum(), static_cast<double>(bottom + 10))
        << "the plot's axis follows";
}

TEST_F(PlotWindowsTest, ANotificationAfterTheWindowIsGoneIsDropped) {
    std::shared_ptr<FakeRtFftState> stream;
    {
        CPlotWndRTFFT w(env);
        w.Create();
        w.ExecuteCommand(cmd::kRestartAll, 0);
        stream = env.rtStreams.at(0);
        stream->Push(std::vector<float>(535, -80.f)); // posted, never delivered
    }
    EXPECT_TRUE(stream->closed);
    // A mailbox without a window stands for a callback that the library still holds after the
    // window has gone. Its notice has to end there without reaching for a window.
    auto callback = std::make_shared<PlotWndCallback>(std::make_shared<GraphMailbox>(nullptr), 0);
    callback->notify();
    QCoreApplication::processEvents();
}

// Markers, peak moves and channel power on a scripted trace: 40 bins of 1 MHz from 2417 MHz, peaks
// at bins 8 (-50 dBm), 20 (-30) and 31 (-60) over -90.
class MarkerTest : public PvfWindowTest {
protected:
    void SetUp() override {
        PvfWindowTest::SetUp();
        CPlotSettingsPvF& s = w->PvfSettings();
        // The marker and channel settings come before the restart, the trace before the marker
        // command. A marker can be placed only on points that have arrived, so the order matters.
        s.SetMarkerOn(true);
        s.SetChannelIdentifier(L"wifi");
        s.SetChannelPowerTraceIndex(0);
        w->ExecuteCommand(cmd::kRestartAll, 0);
        trace = std::vector<float>(40, -90.f);
        trace[8] = -50.f, trace[20] = -30.f, trace[31] = -60.f;
        Push(0, trace);
        w->ExecuteCommand(cmd::kMarkerOn, 0);
    }
    // Gives the frequency at a bin's centre, half a bin above its lower edge: bin 20 is 2437.5
    // MHz. Marker values are compared with it exactly.
    static std::int64_t X(int bin) { return 2417500000LL + 1000000LL * bin; }

    std::vector<float> trace;
};

TEST_F(MarkerTest, PeakMovesFollowLevelAndPosition) {
    CPlotSettingsPvF& s = w->PvfSettings();
    struct Case {
        int from;
        int command;
        int to;
    };
    // By level the peaks run 31, 8, 20 and by position 8, 20, 31, so the two kinds of move take
    // different ways. At the end of an order the marker stays. From bin 35, right of every peak,
    // going right leads back to the last one, and from bin 5 going left leads to the first.
    const Case cases[] = {
        {5, cmd::kHighestPeak, 20}, {20, cmd::kLowerPeak, 8},  {8, cmd::kLowerPeak, 31},
        {31, cmd::kLowerPeak, 31},  {31, cmd::kHigherPeak, 8}, {8, cmd::kHigherPeak, 20},
        {5, cmd::kRightPeak, 8},    {8, cmd::kRightPeak, 20},  {20, cmd::kLeftPeak, 8},
        {5, cmd::kLeftPeak, 8},     {35, cmd::kRightPeak, 31},
    };
    for (const Case& c : cases) {
        s.SetMarkerValue(X(c.from));
        w->ExecuteCommand(c.command, 0);
        EXPECT_EQ(s.GetMarkerValue(), X(c.to)) << "from bin " << c.from << " command " << c.command;
    }
}

TEST_F(MarkerTest, ThePanelsMarkerToolsMovePeakByPeakAndRestWhileMarkersAreOff) {
    CPlotSettingsPvF& s = w->PvfSettings();
    CGraphControl* control = w->ControlPanel();
    ASSERT_NE(control, nullptr);
    // The panel's restart opened a new stream: it gets the trace again.
    env.pvfStreams.back()->Push(trace, 1765700000);
    QCoreApplication::sendPostedEvents(w.get());
    w->TickUpdateTimer();
    auto* markers = PanelItem<CPropGridItemOnOffClr>(*control, panel::kMarkers);
    ASSERT_NE(markers, nullptr);
    // The tools sit among the marker items, just before the peak threshold.
    CPropGridItemTools* tools = nullptr;
    const auto& children = markers->GetChildren();
    // The tools item is recognised by its type together with its right neighbour, as there may be
    // other items of that type. Comparing i + 1 with the size keeps the neighbour in range and
    // also copes with an empty list.
    for (std::size_t i = 0; i + 1 < children.size(); ++i)
        if (auto* t = dynamic_cast<CPropGridItemTools*>(children[i].get()); t && children[i + 1]->GetID() == panel::kPeakThreshold)
            tools = t;
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetCaption(), L"Peak search");
    EXPECT_FALSE(tools->GetReadOnly());

    struct Case { int from, tool, to; };
    // The tool numbers count from the first tool's id: 0 goes to the highest peak, 1 to the next
    // higher, 2 to the next lower, 3 to the left and 4 to the right.
    for (const Case c : {Case{5, 0, 20}, Case{20, 2, 8}, Case{8, 1, 20}, Case{5, 4, 8}, Case{20, 3, 8}}) {
        s.SetMarkerValue(X(c.from));
        tools->OnDlgButton(static_cast<std::uint32_t>(controls::kPgnMarkerTool0) + static_cast<std::uint32_t>(c.tool));
        EXPECT_EQ(s.GetMarkerValue(), X(c.to)) << "from bin " << c.from << " tool " << c.tool;
    }

    markers->SetOn(false);
    markers->OnDlgCheck(false);
    EXPECT_FALSE(s.GetMarkerOn());
    EXPECT_TRUE(tools->GetReadOnly());
    EXPECT_TRUE(PanelItem<CPropGridItem>(*control, panel::kPeakThreshold)->GetReadOnly());
}

TEST_F(MarkerTest, ReadoutsShowTheMarkedPointAndTheDelta) {
    CPlotSettingsPvF& s = w->PvfSettings();
    // The offset of 300 kHz is less than half a bin, so the nearest point is still bin 20. The
    // setting itself is corrected, not just the text shown.
    s.SetMarkerValue(X(20) + 300000); // snaps to the nearest point
    s.SetMarkerType(1);
    s.SetMarkerRValue(X(8));
    w->ExecuteCommand(cmd::kMarkerType, 0);
    const QImage image = Render(*w, "plots_pvf_markers");
    EXPECT_EQ(s.GetMarkerValue(), X(20));
    EXPECT_EQ(w->ItemText(item::kMarker1X), MarkerTexts::MarkerX(static_cast<double>(X(20))));
    EXPECT_EQ(w->ItemText(item::kMarker1Y), L"-30.0 dBm");
    // The second row shows differences to the reference marker at bin 8: 20 - 8 = 12 bins or 12
    // MHz, and -30 - (-50) = 20 dB.
    EXPECT_EQ(w->ItemText(item::kMarker2X), MarkerTexts::DeltaX(12e6));
    EXPECT_EQ(w->ItemText(item::kMarker2Y), L"20.0 dB");
    EXPECT_TRUE(w->IsItemShown(item::kMarker1X));

    // The marker symbol sits on the marked point: a white pixel next to it.
    QPoint p;
    ASSERT_TRUE(w->Chart().valueToPixel(static_cast<double>(X(20)), -30, p));
    p = w->Chart().mapTo(w.get(), p);
    bool white = false;
    // The symbol may be drawn beside the point, so a square of 11 by 11 pixels is searched until
    // the first white one is found.
    for (int dy = -5; dy <= 5 && !white; ++dy)
        for (int dx = -5; dx <= 5 && !white; ++dx)
            white = Near(image.pixelColor(p + QPoint(dx, dy)), QColor(255, 255, 255), 8);
    EXPECT_TRUE(white);

    // Right moves by one bin (then snaps); Ctrl+Up jumps to the highest peak.
    s.SetMarkerType(0);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &right);
    EXPECT_EQ(s.GetMarkerValue(), X(21));
    s.SetMarkerValue(X(2));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    QCoreApplication::sendEvent(w.get(), &up);
    EXPECT_EQ(s.GetMarkerValue(), X(20));

    // Marker off hides the rows and removes the symbols.
    w->ExecuteCommand(cmd::kMarkerOff, 0);
    EXPECT_FALSE(w->IsMainMarkerShown());
    EXPECT_FALSE(w->IsItemShown(item::kMarker1X));
}

TEST_F(MarkerTest, ChannelPowerSumsTheBinsOfEachChannel) {
    Render(*w, "plots_pvf_channel_power");
    const auto& p = w->ChannelPowers();
    ASSERT_EQ(p.size(), 13u);
    struct Case {
        int channel; // 1-based Wi-Fi channel: centre 2412 + 5 (n - 1) MHz, +-11 MHz
        double expected;
    };
    const double mw90 = 1e-9;
    // A bin counts when its centre lies in the channel. Channel 1 ends at 2423 MHz and so holds
    // bins 0 to 5, centred on 2417.5 .. 2422.5 MHz: six times 1e-9 mW, about -82.2 dBm. Channel 13
    // starts above the plot's end at 2457 MHz and keeps the 0 that means no power.
    const Case cases[] = {
        {1, 10 * std::log10(6 * mw90)},              // 2401..2423: bins 0..5
        {3, 10 * std::log10(15 * mw90 + 1e-5)},      // 2411..2433: bins 0..15 with the -50 dBm peak
        {6, 10 * std::log10(21 * mw90 + 1e-3)},      // 2426..2448: bins 9..30 with the -30 dBm peak
        {13, 0},                                     // 2461..2483: beyond the plot
    };
    for (const Case& c : cases)
        EXPECT_NEAR(p[static_cast<std::size_t>(c.channel - 1)], c.expected, 1e-6) << "channel " << c.channel;
    const std::wstring text = w->ExportGraph();
    EXPECT_NE(text.find(L"Channel power,Trace 1\n"), std::wstring::npos) << std::string(text.begin(), text.end());
    // The sum is just above -30 dBm, about -29.9999, because the weak bins add a little to the
    // peak. Cutting off the fraction turns this into -29.
    EXPECT_NE(text.find(L"Channel 6,-29 dBm\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"Frequency (MHz),(dBm)\n2417.50,-90.0\n"), std::wstring::npos);
}

TEST_F(PlotWindowsTest, TheToolTipNamesTheChannelUnderTheMouse) {
    GraphChannel unmonitored;
    unmonitored.name = L"Channel 14";
    unmonitored.shortName = L"14";
    unmonitored.startHz = 2473000000;
    unmonitored.stopHz = 2483000000;
    unmonitored.runtimeId = 14;
    unmonitored.monitored = false;
    env.bands.channels.push_back(unmonitored);
    // Only Wi-Fi channel 1 and 14 are defined: 2401..2423 and 2473..2483 MHz.
    env.bands.channels.erase(env.bands.channels.begin() + 1, env.bands.channels.begin() + 13);
    CPlotWndRTFFT w(env);
    w.Create();
    w.resize(820, 480);
    w.show();
    auto textAt = [&](double hz) {
        QPoint p;
        EXPECT_TRUE(w.Chart().valueToPixel(hz, -70, p));
        return w.GetToolTipText(p.x(), p.y());
    };
    const std::wstring onOne = textAt(2412e6);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text and leaves the part after it open.
    EXPECT_EQ(onOne.rfind(L"1 at ", 0), 0u) << std::string(onOne.begin(), onOne.end());
    EXPECT_EQ(textAt(2440e6), L"") << "between channels";
    EXPECT_EQ(textAt(2478e6), L"Channel 14 (not monitored)");
}

TEST_F(PlotWindowsTest, AutoScaleOfTheSpectrumFollowsTheTraces) {
    CPlotWndRTFFT w(env);
    w.Create();
    // The streams are open but nothing has been pushed, so the scale falls back to the values
    // PlotScale gives for an empty list of sweeps.
    w.ExecuteCommand(cmd::kRestartAll, 0);
    EXPECT_EQ(w.ExecuteCommand(cmd::kAutoScale, 0), 1);
    EXPECT_EQ(w.GetSettings().GetRefLevel(), 5) << "no sweep yet: +6 .. -94";
    EXPECT_EQ(w.GetSettings().GetVScale(), 10);
    env.rtStreams[0]->Push(std::vector<float>(535, -50.f));
    ASSERT_TRUE(ProcessUntil([&] { return w.GetTraceStatus(0) == 1; }, kWait));
    w.ExecuteCommand(cmd::kAutoScale, 0);
    EXPECT_EQ(w.GetSettings().GetRefLevel(), -40);
    EXPECT_EQ(w.GetSettings().GetVScale(), 1);
    // The axis spans ten divisions below the reference level: -40 - 10 * 1 = -50, which puts the
    // flat trace on the bottom line.
    EXPECT_EQ(w.Chart().model().axis(AxisId::Value).minimum(), -50);
    EXPECT_NE(std::find(env.panelItems.begin(), env.panelItems.end(), 208), env.panelItems.end());
}

} // namespace
} // namespace plots
