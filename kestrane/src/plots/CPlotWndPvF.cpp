/*
 * Runs up to three power-against-frequency traces and leaves their streams and sweeps to one trace
 * source. Opening, updating and closing a row pass through that source, and the window turns the
 * outcome into a status, a subtitle and a visible series. Trigger type and level live in the
 * settings; a change moves the line at once, then restarts the traces so that the streams are
 * requested again. Labels and export read the same settings and the sweeps the source still shows.
 */
#include "kestrane/src/plots/CPlotWndPvF.h"

#include "kestrane/src/plots/CPlotControlPvF.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <cmath>

using namespace platform::chart;

namespace plots {

// The base class is built first and takes over the settings object, so PvfSettings() is usable
// when source_ is constructed.
CPlotWndPvF::CPlotWndPvF(GraphEnvironment& env, QWidget* parent)
    : CPlotWndCfx(env, std::make_unique<CPlotSettingsPvF>(GraphSettingsContext{env.Bands(), {}}), parent),
      source_(PvfSettings(), traceHost_, kGraphKind)
{
}

CPlotWndPvF::~CPlotWndPvF() = default;

std::wstring CPlotWndPvF::GetTitle() const { return LoadResString(ids::kPvfTitle); }

std::wstring CPlotWndPvF::GetTraceName(int row) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    // Live is the fallback, used for a missing trace as well as for types other than 0 and 2.
    std::uint32_t type = ids::kPvfLive;
    if (t && t->GetTraceType() == 0)
        type = ids::kPvfAverage;
    else if (t && t->GetTraceType() == 2)
        type = ids::kPvfMaxHold;
    return TriggerTypeText(PvfSettings().GetTriggerType()) + L", " + LoadResString(type);
}

double CPlotWndPvF::XStep() const
{
    const std::int32_t n = GetSettings().GetMaxTracePointCount();
    // A span of 20,000,000 over 400 points gives a step of 50,000. Before there are points the
    // bandwidth serves as the step, which also avoids a division by zero.
    return n > 0 ? static_cast<double>(GetSettings().GetFreqSpan()) / n : static_cast<double>(GetSettings().GetRBW());
}

void CPlotWndPvF::ConfigureChart()
{
    CPlotWndCfx::ConfigureChart();
    ApplyColors();
    PlaceTriggerLine(PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue());
}

void CPlotWndPvF::ApplyColors()
{
    CPlotWndCfx::ApplyColors();
    ColourTriggerLine();
}

int CPlotWndPvF::ExecuteCommand(int command, int param)
{
    switch (command) {
    case cmd::kScaleChanged:
        ExecuteCommand(cmd::kRestartAll, 0);
        return CPlotWndCfx::ExecuteCommand(command, param);
    case cmd::kRearm:
        // Rearming goes through the source without a restart command, so the plot is not sent
        // through kRestartAll.
        PvfSettings().SetTriggerState(1);
        RefreshPanelItem(215);
        source_.Rearm();
        // Rows that are not open keep the status they had.
        for (int row = 0; row < PvfTraceSource::kRows; ++row)
            if (source_.IsOpen(row))
                SetTraceStatus(row, 9);
        return 1;
    case cmd::kTriggerLevel:
    case cmd::kTriggerType:
        PlaceTriggerLine(PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue());
        return ExecuteCommand(cmd::kRestartAll, 0);
    default: return CPlotWndCfx::ExecuteCommand(command, param);
    }
}

int CPlotWndPvF::OpenTrace(int row)
{
    // Opening a row twice replaces its stream, since the old one is closed before the new one is
    // requested.
    if (source_.IsOpen(row))
        CloseTrace(row);
    return source_.Open(row);
}

int CPlotWndPvF::UpdateTrace(int row)
{
    const TraceUpdate u = source_.Update(row);
    if (u.fresh) {
        // Only a triggered sweep puts its time in the subtitle; without a trigger the text is left
        // alone.
        if (PvfSettings().GetTriggerType() == 1 || PvfSettings().GetTriggerType() == 2)
            SetItemText(item::kSubtitle, FormatDateTime(static_cast<std::int32_t>(u.time)));
        ShowSeries(row, true);
    }
    return u.status;
}

int CPlotWndPvF::CloseTrace(int row)
{
    if (row < 0 || row >= PvfTraceSource::kRows)
        return 0;
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    // The flag is true only while the plot is paused and the row is switched on; a row without
    // settings gives false.
    source_.Close(row, IsPaused() && t && t->IsOn());
    // The rows share one subtitle, so it is cleared only when the last of them has closed.
    if (!source_.AnyOpen())
        SetItemText(item::kSubtitle, L"");
    return 0;
}

bool CPlotWndPvF::GetDragCursor(double x, double y) const
{
    return NearTriggerLine(PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue(), x, y);
}

void CPlotWndPvF::OnDragTo(double, double y)
{
    // While dragging, only the setting, the panel and the line follow the pointer. The restart
    // waits for OnDragEnd, so one drag does not cause a restart for each movement.
    PvfSettings().SetTriggerValue(static_cast<float>(y));
    RefreshPanelItem(217);
    PlaceTriggerLine(PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue());
}

// The library takes the new level only with a new request.
void CPlotWndPvF::OnDragEnd() { ExecuteCommand(cmd::kRestartAll, 0); }

std::uint32_t CPlotWndPvF::GetStreamEndText() const { return ids::kPvfStreamLimit; }

const Sweep* CPlotWndPvF::RowSweep(int row) const { return source_.Shown(row); }

void CPlotWndPvF::DropRowData(int row) { source_.Drop(row); }

void CPlotWndPvF::WriteLabelText(std::wstring& sink) const
{
    CPlotWndCfx::WriteLabelText(sink);
    WriteTriggerLabel(sink, PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue());
}

void CPlotWndPvF::WriteExportData(std::wstring& sink) const
{
    WriteChannelPowerAsText(sink);
    const CGraphSettings& s = GetSettings();
    const std::wstring traceWord = LoadResString(ids::kTraceWord);
    for (int row = 0; row < s.GetTraceCount(); ++row) {
        const Sweep* sweep = RowSweep(row);
        const int n = sweep ? static_cast<int>(sweep->getCount()) : 0;
        // An empty row is skipped but still counts in the numbering: if only the third row has
        // data, its block is headed 3.
        if (n <= 0)
            continue;
        sink += FormatWide(L"%ls %d\n", traceWord.c_str(), row + 1);
        sink += GetExportXHeader() + L"," + GetExportValueUnit() + L"\n";
        for (int i = 0; i < n && i < s.GetMaxTracePointCount(); ++i) {
            // A value is listed at the middle of its bin. With a start of 2,400,000,000, a span of
            // 20,000,000 and 200 values, the first is written as 2400.05.
            const double f = ((i + 0.5) * static_cast<double>(s.GetFreqSpan()) / n + GetStartX()) / 1000000.0;
            sink += FormatWide(L"%0.2f,%0.1f\n", f, static_cast<double>(sweep->valueAt(static_cast<std::uint32_t>(i))));
        }
        sink += L"\n";
    }
}

CGraphControl* CPlotWndPvF::CreateControlPanel()
{
    return new CPlotControlPvF(*this);
}

} // namespace plots
