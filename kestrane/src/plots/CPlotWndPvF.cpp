#include "kestrane/src/plots/CPlotWndPvF.h"

#include "kestrane/src/plots/CPlotControlPvF.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/PvfTraceProcessor.h"

#include <cmath>

using namespace platform::chart;

namespace plots {

CPlotWndPvF::CPlotWndPvF(GraphEnvironment& env, QWidget* parent)
    : CPlotWndCfx(env, std::make_unique<CPlotSettingsPvF>(GraphSettingsContext{env.Bands(), {}}), parent)
{
}

CPlotWndPvF::~CPlotWndPvF()
{
    for (std::size_t row = 0; row < streams_.size(); ++row) {
        if (streams_[row])
            streams_[row]->close();
        streams_[row].reset();
        if (rowCallbacks_[row])
            Env().AddStreamCount(kGraphKind, -1);
        rowCallbacks_[row].reset();
    }
}

std::wstring CPlotWndPvF::GetTitle() const { return LoadResString(ids::kPvfTitle); }

std::wstring CPlotWndPvF::GetTraceName(int row) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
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
        PvfSettings().SetTriggerState(1);
        RefreshPanelItem(215);
        for (int row = 0; row < 4; ++row)
            if (PvfPlotStream* s = streams_[static_cast<std::size_t>(row)].get()) {
                s->resume();
                SetTraceStatus(row, 9);
            }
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
    if (row < 0 || row >= 4)
        return 3;
    if (streams_[static_cast<std::size_t>(row)])
        CloseTrace(row);
    const CPlotSettingsPvF& s = PvfSettings();
    const GraphBands* bands = Env().Bands();
    const PvfRequest request = PvfRequest::Build(s, bands ? bands->GetBandRuntimeId(s.GetBandId()) : -1);
    configured_[static_cast<std::size_t>(row)] = false;
    auto callback = MakeRowCallback(row);
    rowCallbacks_[static_cast<std::size_t>(row)] = callback;
    Env().AddStreamCount(kGraphKind, 1);
    streams_[static_cast<std::size_t>(row)] = Env().CreatePvfPlotBuffer(request, callback);
    if (streams_[static_cast<std::size_t>(row)])
        return 9;
    return Env().SessionState() == 3 ? 2 : 3;
}

int CPlotWndPvF::UpdateTrace(int row)
{
    PvfPlotStream* stream = row >= 0 && row < 4 ? streams_[static_cast<std::size_t>(row)].get() : nullptr;
    if (!stream)
        return 1;
    CPlotSettingsPvF& s = PvfSettings();
    CPlotTraceSettings* t = s.GetTraceSettings(row);
    if (!configured_[static_cast<std::size_t>(row)]) {
        // The plot shows the window the library actually opened.
        const PvfRequest opened = stream->getRequest();
        if (t)
            t->SetPointCount(opened.points);
        s.SetCenterAndSpan(opened.centreKhz * 1000, opened.spanKhz * 1000);
        if (opened.points > 0)
            s.SetRBW(s.GetFreqSpan() / opened.points);
        s.SetTriggerState(1);
        for (int item : {202, 214, 291, 215})
            RefreshPanelItem(item);
        UpdateXAxis();
        UpdateBottomLabels();
        UpdateLabels();
        configured_[static_cast<std::size_t>(row)] = true;
    }
    if (stream->getCount() == 0)
        return 3;
    auto fresh = std::make_unique<SoftSweep>();
    if (stream->getLatestSweep(*fresh) <= 0)
        return 3;
    PvfTraceProcessor::Apply(t ? t->GetTraceType() : 1, sweeps_[static_cast<std::size_t>(row)].get(), *fresh);
    int status = 1;
    if (s.GetTriggerType() == 1) {
        s.SetTriggerState(2);
        RefreshPanelItem(215);
    }
    if (s.GetTriggerType() == 1 || s.GetTriggerType() == 2) {
        status = s.GetTriggerType() == 1 ? 10 : 9;
        SetItemText(item::kSubtitle, FormatDateTime(static_cast<std::int32_t>(fresh->getTime())));
    }
    ShowSeries(row, true);
    sweeps_[static_cast<std::size_t>(row)] = std::move(fresh);
    return status;
}

int CPlotWndPvF::CloseTrace(int row)
{
    if (row < 0 || row >= 4)
        return 0;
    if (std::unique_ptr<PvfPlotStream>& s = streams_[static_cast<std::size_t>(row)]) {
        s->close();
        s.reset();
    }
    if (rowCallbacks_[static_cast<std::size_t>(row)]) {
        rowCallbacks_[static_cast<std::size_t>(row)].reset();
        Env().AddStreamCount(kGraphKind, -1);
    }
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    if (!(IsPaused() && t && t->IsOn()))
        sweeps_[static_cast<std::size_t>(row)].reset();
    PvfSettings().SetTriggerState(3);
    bool any = false;
    for (const auto& s : streams_)
        any = any || s != nullptr;
    if (!any)
        SetItemText(item::kSubtitle, L"");
    return 0;
}

bool CPlotWndPvF::GetDragCursor(double x, double y) const
{
    return NearTriggerLine(PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue(), x, y);
}

void CPlotWndPvF::OnDragTo(double, double y)
{
    PvfSettings().SetTriggerValue(static_cast<float>(y));
    RefreshPanelItem(217);
    PlaceTriggerLine(PvfSettings().GetTriggerType(), PvfSettings().GetTriggerValue());
}

// The library takes the new level only with a new request.
void CPlotWndPvF::OnDragEnd() { ExecuteCommand(cmd::kRestartAll, 0); }

std::uint32_t CPlotWndPvF::GetStreamEndText() const { return ids::kPvfStreamLimit; }

const Sweep* CPlotWndPvF::RowSweep(int row) const
{
    return row >= 0 && row < 4 ? sweeps_[static_cast<std::size_t>(row)].get() : nullptr;
}

void CPlotWndPvF::DropRowData(int row)
{
    if (row >= 0 && row < 4)
        sweeps_[static_cast<std::size_t>(row)].reset();
}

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
        if (n <= 0)
            continue;
        sink += FormatWide(L"%ls %d\n", traceWord.c_str(), row + 1);
        sink += GetExportXHeader() + L"," + GetExportValueUnit() + L"\n";
        for (int i = 0; i < n && i < s.GetMaxTracePointCount(); ++i) {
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
