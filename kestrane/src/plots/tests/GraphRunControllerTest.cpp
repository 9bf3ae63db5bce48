#include "kestrane/src/plots/GraphCommands.h"
#include "kestrane/src/plots/GraphRunController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plots {
namespace {

class FourRowSettings : public CGraphSettings {
public:
    FourRowSettings() : CGraphSettings(GraphSettingsContext{})
    {
        for (int r = 0; r < 4; ++r)
            AddTrace("Trace", 0);
    }
};

class NoRowSettings : public CGraphSettings {
public:
    NoRowSettings() : CGraphSettings(GraphSettingsContext{}) {}
    std::int32_t GetTraceCount() const override { return 0; }
};

// Records what the controller asks the window to do, one short word per call.
class RecordingActions : public GraphRunActions {
public:
    explicit RecordingActions(CGraphSettings& s) : settings(s) {}

    CGraphSettings& Settings() override { return settings; }
    bool TimerDriven() const override { return timerDriven; }
    bool RestartLocked() const override { return locked; }
    std::uint32_t CurrentTime() const override { return 1234; }
    int RestartAll() override { return Log("restart-all"), restartResult; }
    int OpenTrace(int row) override { return Log("open", row), 7; }
    int CloseTrace(int row) override { return Log("close", row), 3; }
    void SetTraceStatus(int row, int status) override { Log("status", row, status); }
    void OpenBuffers() override { Log("openbuf"); }
    void CloseBuffers() override { Log("closebuf"); }
    void DropRowData(int row) override { Log("drop", row); }
    void ShowSeries(int row, bool show) override { Log(show ? "show" : "hide", row); }
    void ClearSeries(int row) override { Log("clear", row); }
    void StartUpdates() override { timerRunning = true, Log("timer-on"); }
    void StopUpdates() override { timerRunning = false, Log("timer-off"); }
    bool UpdatesRunning() const override { return timerRunning; }
    void UpdateNow() override { Log("tick"); }
    void UpdateLabels() override { Log("labels"); }
    void UpdateXAxis() override { Log("xaxis"); }
    void UpdateBottomLabels() override { Log("bottom"); }
    bool MarkerTraceReady() const override { return markerReady; }
    void CreateMainMarker() override { Log("main"); }
    void CreateDeltaMarkers() override { Log("delta"); }
    int CancelMarkerTracking(int kind) override { return Log("cancel", kind), cancelled; }
    void SetMarkerMode(int mode) override { Log("mode", mode); }
    void RefreshChart() override { Log("refresh"); }

    CGraphSettings& settings;
    bool timerDriven = true;
    bool timerRunning = false;
    bool locked = false;
    bool markerReady = true;
    int cancelled = 1;
    int restartResult = 5;
    std::string log;

private:
    void Log(const char* what, int a = kNone, int b = kNone)
    {
        if (!log.empty())
            log += ", ";
        log += what;
        for (int v : {a, b})
            if (v != kNone)
                log += " " + std::to_string(v);
    }
    static constexpr int kNone = -1000;
};

// Rows 0 and 2 of four traced unless a case says otherwise.
void SetTracesOn(CGraphSettings& s, unsigned mask)
{
    for (int r = 0; r < s.GetTraceCount(); ++r) {
        s.GetTraceSettings(r)->SetOn((mask >> r) & 1u);
        s.GetTraceSettings(r)->SetPointCount(50);
    }
}

constexpr const char* kCloseBoth = "close 0, status 0 3, hide 0, clear 0, close 2, status 2 3, hide 2, clear 2";
constexpr const char* kOpenBoth = "show 0, open 0, status 0 7, timer-on, show 2, open 2, status 2 7, timer-on";

TEST(GraphRunController, RunCommandsFollowTheRunState)
{
    using namespace cmd;
    const std::string restart = std::string("labels, timer-off, ") + kCloseBoth + ", " + kOpenBoth +
                                ", xaxis, bottom, labels";
    struct Case {
        const char* what;
        bool running, paused, timerRunning;
        int command, row;
        int want;
        bool wantRunning, wantPaused;
        std::string log;
    };
    const Case cases[] = {
        {"open while stopped does nothing", false, false, false, kOpenRow, 0, 0, false, false, ""},
        {"open starts the row and the timer", true, false, false, kOpenRow, 0, 1, true, false,
         "show 0, open 0, status 0 7, timer-on"},
        {"open while paused asks the window to restart every row", true, true, true, kOpenRow, 0, 5, true, true,
         "restart-all"},
        {"close while stopped does nothing", false, false, true, kCloseRow, 0, 0, false, false, ""},
        {"close keeps the timer while traces are on", true, false, true, kCloseRow, 2, 1, true, false,
         "close 2, status 2 3, hide 2, clear 2"},
        {"pause while stopped does nothing", false, false, true, kPause, 0, 0, false, false, ""},
        {"pause refreshes once, then closes the traces, keeping the series", true, false, true, kPause, 0, 1,
         true, true, "timer-off, tick, close 0, status 0 3, close 2, status 2 3, labels"},
        {"pause without a running timer has no last refresh", true, false, false, kPause, 0, 1, true, true,
         "close 0, status 0 3, close 2, status 2 3, labels"},
        {"resume reopens the traces", true, true, false, kPause, 0, 1, true, false,
         "timer-on, open 0, status 0 7, open 2, status 2 7, labels"},
        {"stop while paused closes every row and leaves the pause", true, true, false, kStopAll, 0, 1, false,
         false, std::string("labels, timer-off, ") + kCloseBoth},
        {"stop while stopped does nothing", false, false, false, kStopAll, 0, 1, false, false, ""},
        {"start opens every traced row", false, false, false, kStartAll, 0, 1, true, false,
         std::string("timer-on, ") + kOpenBoth},
        {"start while running does nothing", true, false, true, kStartAll, 0, 1, true, false, ""},
        {"restart all reopens the traced rows", true, true, true, kRestartAll, 0, 1, true, false, restart},
        {"restart all while stopped only redraws the labels", false, true, false, kRestartAll, 0, 1, false,
         false, "labels, timer-off, xaxis, bottom, labels"},
        {"restart a row", true, false, true, kRestartRow, 0, 1, true, false,
         "close 0, status 0 3, hide 0, clear 0, show 0, open 0, status 0 7, timer-on"},
        {"restart a row while paused asks the window to restart every row", true, true, true, kRestartRow, 2, 5,
         true, true, "restart-all"},
        {"restart a row that is off does nothing", true, true, true, kRestartRow, 1, 1, true, true, ""},
        {"drop a traced row's data", true, false, true, kDropRow, 2, 1, true, false, "drop 2, clear 2"},
        {"drop a row that is off does nothing", true, false, true, kDropRow, 3, 1, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FourRowSettings settings;
        SetTracesOn(settings, 0b0101);
        RecordingActions a(settings);
        a.timerRunning = c.timerRunning;
        GraphRunController run(c.running);
        run.State().paused = c.paused;

        EXPECT_EQ(run.Execute(c.command, c.row, a), c.want);
        EXPECT_EQ(run.State().running, c.wantRunning);
        EXPECT_EQ(run.State().paused, c.wantPaused);
        EXPECT_EQ(a.log, c.log);
    }
}

TEST(GraphRunController, PauseTimeIsTakenOnPauseAndKeptOnResume)
{
    FourRowSettings settings;
    RecordingActions a(settings);
    GraphRunController run(true);
    run.Execute(cmd::kPause, 0, a);
    EXPECT_EQ(run.State().pauseTime, 1234u);
    run.State().pauseTime = 99;
    run.Execute(cmd::kPause, 0, a);
    EXPECT_FALSE(run.State().paused);
    EXPECT_EQ(run.State().pauseTime, 99u);
}

TEST(GraphRunController, ClosingARowForgetsItsPointsAndItsMarkerAndTheLastStopsTheTimer)
{
    FourRowSettings settings;
    SetTracesOn(settings, 0b0000); // the row's trace was switched off before it is closed
    settings.SetMarkerOn(true);
    settings.SetMarkerTraceIndex(1);
    RecordingActions a(settings);
    a.timerRunning = true;
    GraphRunController run(true);

    EXPECT_EQ(run.Execute(cmd::kCloseRow, 1, a), 1);
    EXPECT_EQ(a.log, "close 1, status 1 3, cancel -1, hide 1, clear 1, timer-off");
    EXPECT_EQ(settings.GetTraceSettings(1)->GetPointCount(), 0);
    EXPECT_EQ(settings.GetTraceSettings(0)->GetPointCount(), 50);

    a.log.clear();
    SetTracesOn(settings, 0b0010);
    EXPECT_EQ(run.Execute(cmd::kDropRow, 1, a), 1);
    EXPECT_EQ(settings.GetTraceSettings(1)->GetPointCount(), 0);
}

TEST(GraphRunController, KindsWithoutRowsOpenAndCloseTheirBuffers)
{
    NoRowSettings settings;
    RecordingActions a(settings);
    GraphRunController run(false);
    EXPECT_EQ(run.Execute(cmd::kStartAll, 0, a), 1);
    EXPECT_EQ(a.log, "openbuf"); // no trace on: no timer
    a.log.clear();
    EXPECT_EQ(run.Execute(cmd::kPause, 0, a), 1);
    EXPECT_EQ(run.Execute(cmd::kPause, 0, a), 1);
    EXPECT_EQ(run.Execute(cmd::kStopAll, 0, a), 1);
    EXPECT_EQ(a.log, "closebuf, labels, openbuf, labels, labels, timer-off, closebuf");
}

TEST(GraphRunController, NotificationDrivenWindowsStartNoTimer)
{
    FourRowSettings settings;
    SetTracesOn(settings, 0b0001);
    RecordingActions a(settings);
    a.timerDriven = false;
    GraphRunController run(false);
    run.Execute(cmd::kStartAll, 0, a);
    run.Execute(cmd::kPause, 0, a);
    run.Execute(cmd::kPause, 0, a);
    EXPECT_EQ(a.log.find("timer-on"), std::string::npos) << a.log;
    EXPECT_FALSE(a.timerRunning);
}

TEST(GraphRunController, RestartAllIsHeldWhileTheControlPanelFillsItsGrid)
{
    FourRowSettings settings;
    SetTracesOn(settings, 0b0101);
    RecordingActions a(settings);
    a.locked = true;
    GraphRunController run(true);
    run.State().paused = true;
    EXPECT_EQ(run.Execute(cmd::kRestartAll, 0, a), 0);
    EXPECT_TRUE(run.State().paused);
    EXPECT_EQ(a.log, "");
}

TEST(GraphRunController, MarkerCommands)
{
    using namespace cmd;
    struct Case {
        const char* what;
        bool markerOn;
        int type;
        bool ready;
        int cancelled;
        int command;
        const char* log;
    };
    const Case cases[] = {
        {"on places the main marker", false, 0, true, 0, kMarkerOn, "main, mode 1"},
        {"on with delta places both", false, 1, true, 0, kMarkerOn, "main, delta, mode 1"},
        {"on without points only sets the mode", false, 1, false, 0, kMarkerOn, "mode 1"},
        {"off", true, 1, true, 0, kMarkerOff, "mode 0"},
        {"a value while off", false, 0, true, 0, kMarkerValue, ""},
        {"a value while on redraws", true, 0, true, 0, kMarkerValue, "refresh"},
        {"type normal removes the delta", true, 0, true, 1, kMarkerType, "cancel 2, refresh"},
        {"type normal without a delta shown", true, 0, true, 0, kMarkerType, "cancel 2"},
        {"type delta adds it", true, 1, true, 0, kMarkerType, "delta, refresh"},
        {"type delta without points", true, 1, false, 0, kMarkerType, "refresh"},
        {"type while off", false, 1, true, 0, kMarkerType, ""},
        {"another trace moves the markers", true, 1, true, 1, kMarkerTrace, "cancel -1, main, delta, refresh"},
        {"another trace without points", true, 0, false, 1, kMarkerTrace, "cancel -1, refresh"},
        {"another trace while off", false, 0, true, 1, kMarkerTrace, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FourRowSettings settings;
        settings.SetMarkerOn(c.markerOn);
        settings.SetMarkerType(c.type);
        RecordingActions a(settings);
        a.markerReady = c.ready;
        a.cancelled = c.cancelled;
        GraphRunController run(true);
        EXPECT_EQ(run.Execute(c.command, 0, a), 1);
        EXPECT_EQ(a.log, c.log);
    }
}

TEST(GraphRunController, OtherCommandsAreLeftToTheWindow)
{
    FourRowSettings settings;
    RecordingActions a(settings);
    GraphRunController run(true);
    for (int command : {cmd::kAutoScale, cmd::kScaleChanged, cmd::kHighestPeak, cmd::kRearm, 0})
        EXPECT_FALSE(run.Execute(command, 0, a).has_value()) << command;
    EXPECT_EQ(a.log, "");
}

} // namespace
} // namespace plots
