#include "kestrane/src/plots/CPlotWndRTFFT.h"

#include "kestrane/src/plots/CPlotControlRTFFT.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/CPlotSettingsRTFFT.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "serverLib/Orvex/libsrc/FftHDSweep.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"

namespace plots {

CPlotWndRTFFT::CPlotWndRTFFT(GraphEnvironment& env, QWidget* parent)
    : CPlotWndRTFFT(env, std::make_unique<CPlotSettingsRTFFT>(GraphSettingsContext{env.Bands(), {}}), parent)
{
}

CPlotWndRTFFT::CPlotWndRTFFT(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent)
    : CPlotWndCfx(env, std::move(settings), parent)
{
}

CPlotWndRTFFT::~CPlotWndRTFFT() { CloseAll(); }

void CPlotWndRTFFT::CloseAll()
{
    for (std::size_t row = 0; row < streams_.size(); ++row) {
        if (streams_[row])
            streams_[row]->close();
        streams_[row] = nullptr;
        rowCallbacks_[row].reset();
    }
}

std::wstring CPlotWndRTFFT::GetTitle() const { return LoadResString(ids::kRtTitle); }

std::wstring CPlotWndRTFFT::GetTraceName(int row) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    switch (t ? t->GetTraceType() : -1) {
    case 0: return LoadResString(ids::kRtAverage);
    case 1: return LoadResString(ids::kRtLive);
    case 2: return LoadResString(ids::kRtMaxHold);
    default: return {};
    }
}

int CPlotWndRTFFT::FftTypeOf(int row) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    return RtFftTraceRow::FftTypeFor(t ? t->GetTraceType() : -1,
                                     Env().IsHdRtFftAllowed());
}

int CPlotWndRTFFT::OpenTrace(int row)
{
    if (row < 0 || row >= 4)
        return 1;
    NormalizeFrequencyRange();
    const int type = FftTypeOf(row);
    auto callback = MakeRowCallback(row);
    rowCallbacks_[static_cast<std::size_t>(row)] = callback;
    const CGraphSettings& s = GetSettings();
    const GraphBands* bands = Env().Bands();
    const std::int32_t band = bands ? bands->GetBandRuntimeId(s.GetBandId()) : -1;
    const std::int64_t half = s.GetRBW() / 2;
    if (streams_[static_cast<std::size_t>(row)])
        streams_[static_cast<std::size_t>(row)]->close();
    streams_[static_cast<std::size_t>(row)] =
        Env().CreateRtFftPlotBuffer(band, s.GetStartFreq() - half, s.GetStopFreq() + half, type, callback);
    return UpdateTrace(row);
}

int CPlotWndRTFFT::UpdateTrace(int row)
{
    RtFftPlotBuffer* stream = row >= 0 && row < 4 ? streams_[static_cast<std::size_t>(row)] : nullptr;
    if (!stream)
        return 1;
    if (stream->getSweepCount() == 0)
        return 9;
    const int fftType = stream->getFftType();
    std::unique_ptr<FftSweep> fresh = RtFftTraceRow::IsHdType(fftType) ? std::make_unique<FftHDSweep>(fftType)
                                                                       : std::make_unique<FftSweep>(fftType);
    const int n = stream->shareLatestSweep(*fresh);
    if (n <= 0)
        return 9;
    CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    rows_[static_cast<std::size_t>(row)].Take(t ? t->GetTraceType() : 1, *fresh, static_cast<std::uint32_t>(n));
    if (t)
        t->SetPointCount(n);
    return 1;
}

int CPlotWndRTFFT::CloseTrace(int row)
{
    if (row < 0 || row >= 4)
        return 0;
    if (RtFftPlotBuffer*& s = streams_[static_cast<std::size_t>(row)]) {
        s->close();
        s = nullptr;
    }
    rowCallbacks_[static_cast<std::size_t>(row)].reset();
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    if (!(IsPaused() && t && t->IsOn()))
        rows_[static_cast<std::size_t>(row)].Clear();
    return 0;
}

std::wstring CPlotWndRTFFT::GetToolTipText(int x, int y)
{
    GraphChannel channel;
    if (!GetChannelAtPoint(x, y, channel) || channel.runtimeId < 0)
        return {};
    if (!channel.monitored)
        return FormatResourceString(ids::kNotMonitoredChannel, channel.name.c_str());
    const std::uint32_t t = IsPaused() ? PauseTime() : Env().CurrentTime();
    const std::int32_t zone = LocalZoneOffset(t);
    // 24-hour, as the toolbar shows times; no am/pm part.
    const std::wstring clock = FormatDateTime(static_cast<std::int32_t>(t), zone, L"%H:%M:%S");
    const std::wstring half;
    return FormatResourceString(ids::kChannelTip, channel.shortName.c_str(), clock.c_str(), half.c_str()) +
           Env().ChannelActivityText(channel, IsPaused() ? t : 0, ActivityKind());
}

const Sweep* CPlotWndRTFFT::RowSweep(int row) const
{
    return row >= 0 && row < 4 ? rows_[static_cast<std::size_t>(row)].Shown() : nullptr;
}

void CPlotWndRTFFT::DropRowData(int row)
{
    if (row >= 0 && row < 4)
        rows_[static_cast<std::size_t>(row)].Clear();
}

plots::CGraphControl* CPlotWndRTFFT::CreateControlPanel() { return new CPlotControlRTFFT(*this); }

} // namespace plots
