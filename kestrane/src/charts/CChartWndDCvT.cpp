/*
 * Feeds each row of the duty-cycle time chart from its own plot buffer. OpenTrace creates the
 * row's callback, buffer and empty trace, then calls UpdateTrace, which reads the stored history
 * the first time and only the newest sample afterwards; historyRead_ tells the two apart.
 * CloseTrace releases the row and arms a redraw. Values are percentages on a fixed 0 to 100 axis.
 */
#include "kestrane/src/charts/CChartWndDCvT.h"

#include "kestrane/src/charts/CChartControlDCvT.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"

using namespace platform::chart;

namespace charts {

CChartWndDCvT::CChartWndDCvT(plots::GraphEnvironment& env, QWidget* parent)
    : CTimeChartWnd(env, std::make_unique<CChartSettingsDCvT>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                    parent)
{
}

// Closes the buffers directly, since CloseTrace would also arm a refresh on a window that is going
// away. Rows already closed hold null and are skipped.
CChartWndDCvT::~CChartWndDCvT()
{
    for (int r = 0; r < kRows; ++r)
        if (SmcPlotBuffer*& b = buffers_[static_cast<std::size_t>(r)]) {
            b->close();
            b = nullptr;
        }
}

plots::CGraphControl* CChartWndDCvT::CreateControlPanel() { return new CChartControlDCvT(*this, DutySettings()); }

void CChartWndDCvT::RefreshPanelChannels()
{
    // Before the rows open: a trace whose channel went opens on the empty channel.
    DutySettings().RebindChannels();
    RefreshPanelItem(CChartControlDCvT::kChannel0);
}

std::wstring CChartWndDCvT::GetTitle() const { return LoadResString(ids::kDcvtTitle); }
std::wstring CChartWndDCvT::GetExportXHeader() const { return LoadResString(ids::kTimeCaption); }
std::wstring CChartWndDCvT::GetExportValueUnit() const { return LoadResString(plots::ids::kPercentUnit); }
std::wstring CChartWndDCvT::GetScaleCaption() const { return LoadResString(plots::ids::kScaleCaption); }
std::wstring CChartWndDCvT::GetScaleText() const { return FormatResourceString(plots::ids::kPercentPerDiv, 10); }
std::wstring CChartWndDCvT::FormatValue(double v) const { return FormatWide(L"%.1f%%", v); }

std::wstring CChartWndDCvT::GetTraceName(int row) const
{
    const CChartTraceSettingsDCvT* t = DutySettings().Trace(row);
    if (!t)
        return {};
    // Must agree with the statistic OpenTrace picks: 0 is the average, 1 the minimum, any other
    // value the maximum.
    const std::uint32_t stat = t->GetTraceType() == 0 ? ids::kLegendAverage
                               : t->GetTraceType() == 1 ? ids::kLegendMin
                                                        : ids::kLegendMax;
    return t->GetChannelName() + L", " + LoadResString(stat);
}

void CChartWndDCvT::WriteLabelText(std::wstring& sink) const
{
    WriteLabelLine(sink, {plots::item::kScaleCaption, plots::item::kScale});
    WriteLabelLine(sink, {plots::item::kSpanCaption, plots::item::kSpan});
    sink += L"\n";
}

void CChartWndDCvT::ConfigureChart()
{
    CTimeChartWnd::ConfigureChart();
    OnAlertSettingsChanged();
}

void CChartWndDCvT::OnAlertSettingsChanged()
{
    const ChartAlerts a = Sources() ? Sources()->Alerts() : ChartAlerts{};
    DrawBands(a.totalUtilisationHigh, a.totalUtilisationLow, 100, 0);
}

// The largest value is ignored: the percent axis stays at 0 to 100, with labels at 0, 50 and 100.
void CChartWndDCvT::ApplyValueAxis(double)
{
    ChartAxis& y = Model().axis(AxisId::Value);
    y.setMinimum(0);
    y.setMaximum(100);
    y.setStep(10);
    SetThreeValueLabels(FormatResourceString(plots::ids::kPercent, 0), FormatResourceString(plots::ids::kPercent, 50),
                        FormatResourceString(plots::ids::kPercent, 100));
}

int CChartWndDCvT::OpenTrace(int row)
{
    CChartTraceSettingsDCvT* t = DutySettings().Trace(row);
    ChartSources* s = Sources();
    if (!t || !s)
        return 1;
    historyRead_[static_cast<std::size_t>(row)] = false;
    const int statistic = t->GetTraceType() == 0 ? 0 : t->GetTraceType() == 1 ? 1 : 2;
    rowCallbacks_[static_cast<std::size_t>(row)] = MakeRowCallback(row);
    // The id stays -1 when the lookup does not set it, and is passed on as such.
    std::int32_t runtimeId = -1;
    s->GetRuntimeId(t->GetChannelId(), runtimeId);
    // The slot is overwritten without closing what it held, so CloseTrace must come before a row
    // is opened again.
    SmcPlotBuffer*& b = buffers_[static_cast<std::size_t>(row)];
    b = s->CreateSmcPlotBuffer(runtimeId, Range(), statistic, rowCallbacks_[static_cast<std::size_t>(row)]);
    // The trace is reset even without a buffer, with an interval of 1; UpdateTrace then returns 1.
    // The reset must come first because UpdateTrace adds samples to this trace.
    ResetRow(row, TimeTrace::ForDuty(b ? std::max(1, b->getInterval()) : 1, Range()));
    return UpdateTrace(row);
}

int CChartWndDCvT::UpdateTrace(int row)
{
    SmcPlotBuffer* b = buffers_.at(static_cast<std::size_t>(row));
    TimeTrace* trace = Row(row);
    if (!b || !trace)
        return 1;
    const std::int64_t init = Sources() ? Sources()->InitTime() : 0;
    auto add = [&](const SmcAqStats& r) { trace->Add(r.time, r.dutyCycle, init); };
    if (historyRead_[static_cast<std::size_t>(row)]) {
        // A time still at 0 after getLast means there is no sample to add.
        SmcAqStats last;
        last.time = 0;
        b->getLast(&last);
        if (last.time != 0)
            add(last);
    } else {
        // copy_ is scratch space shared by the rows. Only the samples reported as read are added:
        // of n = 100, a result of 60 adds 60, a negative one none.
        const int n = std::max(0, b->getCount());
        copy_.resize(static_cast<std::size_t>(n));
        const int got = n > 0 ? b->getRange(copy_.data(), n) : 0;
        for (int i = 0; i < std::clamp(got, 0, n); ++i)
            add(copy_[static_cast<std::size_t>(i)]);
        historyRead_[static_cast<std::size_t>(row)] = true;
    }
    return AfterRowRead(row);
}

int CChartWndDCvT::CloseTrace(int row)
{
    if (SmcPlotBuffer*& b = buffers_.at(static_cast<std::size_t>(row))) {
        b->close();
        b = nullptr;
    }
    rowCallbacks_[static_cast<std::size_t>(row)].reset();
    // Redraws soon after closing, with the same 20 ms delay as new samples.
    ArmRefresh(20);
    return 0;
}

} // namespace charts
