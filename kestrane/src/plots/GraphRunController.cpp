/*
 * Decides what each run and marker command does to a graph window and leaves the work itself to
 * GraphRunActions. Execute picks a handler; the run handlers share state_, and because OpenRow and
 * CloseRow check its flags, the moment a flag changes relative to those calls matters. Graphs with
 * rows open and close a trace for each row that is on, while a trace count of 0 means OpenBuffers
 * and CloseBuffers instead. Marker commands ignore the run state and go by the settings and
 * MarkerTraceReady.
 */
#include "kestrane/src/plots/GraphRunController.h"

#include "kestrane/src/plots/GraphCommands.h"

namespace plots {

namespace {

bool TraceOn(GraphRunActions& a, int row)
{
    const CPlotTraceSettings* t = a.Settings().GetTraceSettings(row);
    return t && t->IsOn();
}

template <class F>
void ForEachTraceOn(GraphRunActions& a, F&& f)
{
    for (int r = 0; r < a.Settings().GetTraceCount(); ++r)
        if (TraceOn(a, r))
            f(r);
}

// Clears the drawn series and the stored point count together, so the settings don't claim points
// the chart no longer has.
void ForgetPoints(GraphRunActions& a, int row)
{
    a.ClearSeries(row);
    if (CPlotTraceSettings* t = a.Settings().GetTraceSettings(row))
        t->SetPointCount(0);
}

} // namespace

std::optional<int> GraphRunController::Execute(int command, int row, GraphRunActions& a)
{
    switch (command) {
    case cmd::kOpenRow: return OpenRow(row, a);
    case cmd::kCloseRow: return CloseRow(row, a);
    case cmd::kPause: return state_.running ? TogglePause(a) : 0;
    case cmd::kStopAll: return StopAll(a);
    case cmd::kStartAll: return StartAll(a);
    case cmd::kRestartAll: return RestartEveryRow(a);
    case cmd::kRestartRow: return RestartRow(row, a);
    case cmd::kDropRow: return DropRow(row, a);
    case cmd::kMarkerOn:
    case cmd::kMarkerOff:
    case cmd::kMarkerValue:
    case cmd::kMarkerType:
    case cmd::kMarkerTrace: return Marker(command, a);
    default: return std::nullopt;
    }
}

int GraphRunController::OpenRow(int row, GraphRunActions& a)
{
    if (!state_.running)
        return 0;
    // A paused graph reopens every row, not just this one.
    if (state_.paused)
        return a.RestartAll();
    // The series is shown before its stream opens, and the timer starts only after the new status
    // is stored.
    a.ShowSeries(row, true);
    a.SetTraceStatus(row, a.OpenTrace(row));
    if (a.TimerDriven())
        a.StartUpdates();
    return 1;
}

int GraphRunController::CloseRow(int row, GraphRunActions& a)
{
    if (!state_.running)
        return 0;
    CGraphSettings& s = a.Settings();
    a.SetTraceStatus(row, a.CloseTrace(row));
    // Markers sitting on this row go before its points are cleared below.
    if (s.GetMarkerOn() && row == s.GetMarkerTraceIndex())
        a.CancelMarkerTracking(-1);
    a.ShowSeries(row, false);
    ForgetPoints(a, row);
    // Counts the traces that are on in the settings, so the timer stops only when no row needs it
    // any longer.
    if (a.UpdatesRunning() && s.CountTracesOn() == 0)
        a.StopUpdates();
    return 1;
}

// Pausing stops the updates (after a last one) and closes the traces, keeping the series shown;
// resuming reopens them.
int GraphRunController::TogglePause(GraphRunActions& a)
{
    CGraphSettings& s = a.Settings();
    state_.paused = !state_.paused;
    if (state_.paused)
        state_.pauseTime = a.CurrentTime();
    if (!state_.paused) {
        if (a.TimerDriven() && s.CountTracesOn() > 0)
            a.StartUpdates();
        if (s.GetTraceCount() == 0)
            a.OpenBuffers();
        else
            ForEachTraceOn(a, [&](int r) { a.SetTraceStatus(r, a.OpenTrace(r)); });
    } else {
        if (a.UpdatesRunning()) {
            // The timer stops first, then one last refresh runs while the traces are still open,
            // so the frozen picture includes what had arrived by then.
            a.StopUpdates();
            a.UpdateNow();
        }
        if (s.GetTraceCount() == 0)
            a.CloseBuffers();
        else
            ForEachTraceOn(a, [&](int r) { a.SetTraceStatus(r, a.CloseTrace(r)); });
    }
    a.UpdateLabels();
    return 1;
}

// Stopping a stopped graph counts as done and returns 1, whereas the row commands return 0 when
// the graph isn't running.
int GraphRunController::StopAll(GraphRunActions& a)
{
    if (!state_.running)
        return 1;
    state_.paused = false;
    a.UpdateLabels();
    a.StopUpdates();
    if (a.Settings().GetTraceCount() == 0)
        a.CloseBuffers();
    else
        ForEachTraceOn(a, [&](int r) { CloseRow(r, a); });
    // Cleared only after the loop, because CloseRow does nothing once running is false.
    state_.running = false;
    return 1;
}

int GraphRunController::StartAll(GraphRunActions& a)
{
    if (state_.running)
        return 1;
    // Set before the rows are opened, because OpenRow refuses while running is false.
    state_.running = true;
    if (a.TimerDriven() && a.Settings().CountTracesOn() > 0)
        a.StartUpdates();
    if (a.Settings().GetTraceCount() == 0)
        a.OpenBuffers();
    else
        ForEachTraceOn(a, [&](int r) { OpenRow(r, a); });
    return 1;
}

int GraphRunController::RestartEveryRow(GraphRunActions& a)
{
    if (a.RestartLocked())
        return 0;
    // Cleared before the rows reopen: with paused still set, OpenRow would call RestartAll instead
    // of opening its row.
    state_.paused = false;
    a.UpdateLabels();
    a.StopUpdates();
    if (state_.running && a.Settings().CountTracesOn() > 0) {
        // All rows close before the first one reopens. The timer stopped above is started again by
        // OpenRow when the window is timer-driven.
        ForEachTraceOn(a, [&](int r) { CloseRow(r, a); });
        ForEachTraceOn(a, [&](int r) { OpenRow(r, a); });
    }
    a.UpdateXAxis();
    a.UpdateBottomLabels();
    a.UpdateLabels();
    return 1;
}

int GraphRunController::RestartRow(int row, GraphRunActions& a)
{
    if (!TraceOn(a, row))
        return 1;
    // Pausing has already closed the traces, so there is no single row to cycle and the whole
    // graph restarts.
    if (state_.paused)
        return a.RestartAll();
    CloseRow(row, a);
    OpenRow(row, a);
    return 1;
}

// Empties a row without closing its trace or changing its status, unlike CloseRow; a row that is
// off is left alone and still returns 1.
int GraphRunController::DropRow(int row, GraphRunActions& a)
{
    if (TraceOn(a, row)) {
        a.DropRowData(row);
        ForgetPoints(a, row);
    }
    return 1;
}

void GraphRunController::PlaceMarkers(GraphRunActions& a)
{
    if (!a.MarkerTraceReady())
        return;
    a.CreateMainMarker();
    if (a.Settings().GetMarkerType() == 1)
        a.CreateDeltaMarkers();
}

// Reads the marker type and trace from the settings, so the caller stores a new value there before
// sending the command.
int GraphRunController::Marker(int command, GraphRunActions& a)
{
    const CGraphSettings& s = a.Settings();
    switch (command) {
    case cmd::kMarkerOn:
        PlaceMarkers(a);
        // The mode is set even when PlaceMarkers found no points to sit on and created nothing.
        a.SetMarkerMode(1);
        break;
    case cmd::kMarkerOff:
        a.SetMarkerMode(0);
        break;
    case cmd::kMarkerValue:
        if (s.GetMarkerOn())
            a.RefreshChart();
        break;
    case cmd::kMarkerType:
        if (!s.GetMarkerOn())
            break;
        if (s.GetMarkerType() == 0) {
            // Back to type 0 only the delta marker goes; the chart is redrawn only if one was
            // actually removed.
            if (a.CancelMarkerTracking(2) > 0)
                a.RefreshChart();
        } else {
            if (a.MarkerTraceReady())
                a.CreateDeltaMarkers();
            a.RefreshChart();
        }
        break;
    case cmd::kMarkerTrace:
        if (!s.GetMarkerOn())
            break;
        // The old markers go first; if the new trace has no points yet, none replace them.
        a.CancelMarkerTracking(-1);
        PlaceMarkers(a);
        a.RefreshChart();
        break;
    default: break;
    }
    return 1;
}

} // namespace plots
