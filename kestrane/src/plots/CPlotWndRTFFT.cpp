/*
 * Connects the real-time FFT window to its trace source. The open, update, close and drop calls
 * for a row go on to source_, and RowSweep hands back the sweep that source_ currently shows for
 * it. Titles and trace names are read from string resources. The tooltip looks up the channel
 * under the pointer and joins its short name, a clock time and the activity text.
 */
#include "kestrane/src/plots/CPlotWndRTFFT.h"

#include "kestrane/src/plots/CPlotControlRTFFT.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/CPlotSettingsRTFFT.h"
#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

CPlotWndRTFFT::CPlotWndRTFFT(GraphEnvironment& env, QWidget* parent)
    : CPlotWndRTFFT(env, std::make_unique<CPlotSettingsRTFFT>(GraphSettingsContext{env.Bands(), {}}), parent)
{
}

// The base is constructed before source_, so GetSettings() already refers to the settings moved
// into it when source_ is built from them.
CPlotWndRTFFT::CPlotWndRTFFT(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent)
    : CPlotWndCfx(env, std::move(settings), parent), source_(GetSettings(), traceHost_)
{
}

CPlotWndRTFFT::~CPlotWndRTFFT() = default;

std::wstring CPlotWndRTFFT::GetTitle() const { return LoadResString(ids::kRtTitle); }

std::wstring CPlotWndRTFFT::GetTraceName(int row) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    // A row without settings maps to -1 and so gets an empty name, like an unknown trace type.
    switch (t ? t->GetTraceType() : -1) {
    case 0: return LoadResString(ids::kRtAverage);
    case 1: return LoadResString(ids::kRtLive);
    case 2: return LoadResString(ids::kRtMaxHold);
    default: return {};
    }
}

int CPlotWndRTFFT::OpenTrace(int row)
{
    // Rows outside 0 to kRows - 1 return status 1 without reaching the source.
    if (row < 0 || row >= RtFftTraceSource::kRows)
        return 1;
    // Must come before Open, otherwise the row would be opened with the range as it stood before
    // normalising.
    NormalizeFrequencyRange();
    return source_.Open(row);
}

int CPlotWndRTFFT::UpdateTrace(int row) { return source_.Update(row).status; }

int CPlotWndRTFFT::CloseTrace(int row)
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    // The flag is true only while the window is paused and the row's trace exists and is still
    // switched on, which tells a close during pause from a trace being turned off.
    source_.Close(row, IsPaused() && t && t->IsOn());
    return 0;
}

std::wstring CPlotWndRTFFT::GetToolTipText(int x, int y)
{
    GraphChannel channel;
    if (!GetChannelAtPoint(x, y, channel) || channel.runtimeId < 0)
        return {};
    if (!channel.monitored)
        return FormatResourceString(ids::kNotMonitoredChannel, channel.name.c_str());
    // While paused, the clock and the activity lookup both use the pause time, so the tip matches
    // the frozen picture; while live, the activity call gets 0 instead of a time.
    const std::uint32_t t = IsPaused() ? PauseTime() : Env().CurrentTime();
    const std::int32_t zone = LocalZoneOffset(t);
    // 24-hour, as the toolbar shows times; no am/pm part.
    const std::wstring clock = FormatDateTime(static_cast<std::int32_t>(t), zone, L"%H:%M:%S");
    const std::wstring half;
    return FormatResourceString(ids::kChannelTip, channel.shortName.c_str(), clock.c_str(), half.c_str()) +
           Env().ChannelActivityText(channel, IsPaused() ? t : 0, ActivityKind());
}

const Sweep* CPlotWndRTFFT::RowSweep(int row) const { return source_.Shown(row); }

void CPlotWndRTFFT::DropRowData(int row) { source_.Drop(row); }

plots::CGraphControl* CPlotWndRTFFT::CreateControlPanel() { return new CPlotControlRTFFT(*this); }

} // namespace plots
