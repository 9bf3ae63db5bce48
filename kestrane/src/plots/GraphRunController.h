#pragma once

#include "kestrane/src/plots/CGraphSettings.h"

#include <cstdint>
#include <optional>

namespace plots {

// What the run and marker commands do to a graph window: the chart's series and markers, the
// trace streams and the update timer. The window implements it; the tests record the calls.
class GraphRunActions {
public:
    virtual ~GraphRunActions() = default;

    virtual CGraphSettings& Settings() = 0;
    // The window refreshes from a timer (false: each notification redraws it).
    virtual bool TimerDriven() const = 0;
    // The control panel is filling its grid: restart-all must do nothing.
    virtual bool RestartLocked() const = 0;
    virtual std::uint32_t CurrentTime() const = 0;
    // The window's restart-all command (some kinds restart their own way); its result.
    virtual int RestartAll() = 0;

    // Each returns the row's new status.
    virtual int OpenTrace(int row) = 0;
    virtual int CloseTrace(int row) = 0;
    virtual void SetTraceStatus(int row, int status) = 0;
    // Kinds without rows (trace count 0) stream into buffers.
    virtual void OpenBuffers() = 0;
    virtual void CloseBuffers() = 0;
    virtual void DropRowData(int row) = 0;

    virtual void ShowSeries(int row, bool show) = 0;
    virtual void ClearSeries(int row) = 0;
    virtual void StartUpdates() = 0;
    virtual void StopUpdates() = 0;
    virtual bool UpdatesRunning() const = 0;
    // One refresh now, as the timer would.
    virtual void UpdateNow() = 0;
    virtual void UpdateLabels() = 0;
    virtual void UpdateXAxis() = 0;
    virtual void UpdateBottomLabels() = 0;

    // The marker's trace has points to sit on.
    virtual bool MarkerTraceReady() const = 0;
    virtual void CreateMainMarker() = 0;
    virtual void CreateDeltaMarkers() = 0;
    // kind -1: every marker, 2: the delta marker; returns how many were removed.
    virtual int CancelMarkerTracking(int kind) = 0;
    virtual void SetMarkerMode(int mode) = 0;
    virtual void RefreshChart() = 0;
};

// Whether the graph's session runs, whether the graph is paused (and since when).
struct GraphRunState {
    bool running = false;
    bool paused = false;
    std::uint32_t pauseTime = 0; // session time of the last pause
};

// The graph's run state and its run and marker commands (open, close, pause, stop, start,
// restart, drop a row; marker on, off, type, trace), deciding what the window does.
class GraphRunController {
public:
    explicit GraphRunController(bool running) { state_.running = running; }

    GraphRunState& State() { return state_; }
    const GraphRunState& State() const { return state_; }

    // The command's result; nothing when it is neither a run nor a marker command.
    std::optional<int> Execute(int command, int row, GraphRunActions& a);

private:
    int OpenRow(int row, GraphRunActions& a);
    int CloseRow(int row, GraphRunActions& a);
    int TogglePause(GraphRunActions& a);
    int StopAll(GraphRunActions& a);
    int StartAll(GraphRunActions& a);
    int RestartEveryRow(GraphRunActions& a);
    int RestartRow(int row, GraphRunActions& a);
    int DropRow(int row, GraphRunActions& a);
    int Marker(int command, GraphRunActions& a);
    static void PlaceMarkers(GraphRunActions& a);

    GraphRunState state_;
};

} // namespace plots
