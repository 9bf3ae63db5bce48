/*
 * Draws the duty-cycle bars from a channel-summary buffer. OpenBuffers creates the buffer and arms
 * a refresh, FetchData copies its records into records_, and UpdateChart aggregates them by
 * channel into duty_ and writes the result to the chart model. Tooltips and export then read
 * duty_, so they describe the last aggregation and not the live buffer. Fetching must come before
 * drawing, because UpdateChart leaves the chart alone until hasRecords_ is set; a paused run stops
 * both.
 */
#include "kestrane/src/charts/CChartWndDCvCh.h"

#include "kestrane/src/charts/CChartControlDCvCh.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/ChartWndCallback.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"

#include <cmath>

using namespace platform::chart;

namespace charts {

CChartWndDCvCh::CChartWndDCvCh(plots::GraphEnvironment& env, QWidget* parent)
    : CChannelChartWnd(env,
                       std::make_unique<CChartSettingsDCvCh>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                       parent)
{
}

// The buffer is closed here because the base destructor can no longer reach this class's
// CloseBuffers override.
CChartWndDCvCh::~CChartWndDCvCh() { CloseBuffers(); }

plots::CGraphControl* CChartWndDCvCh::CreateControlPanel() { return new CChartControlDCvCh(*this, DutySettings()); }

std::wstring CChartWndDCvCh::GetTitle() const { return LoadResString(ids::kDcvchTitle); }
std::wstring CChartWndDCvCh::GetScaleCaption() const { return LoadResString(plots::ids::kScaleCaption); }
std::wstring CChartWndDCvCh::GetScaleText() const { return FormatResourceString(plots::ids::kPercentPerDiv, 10); }

void CChartWndDCvCh::WriteLabelText(std::wstring& sink) const
{
    WriteLabelLine(sink, {plots::item::kScaleCaption, plots::item::kScale});
    sink += L"\n";
}

void CChartWndDCvCh::ConfigureChart()
{
    CChannelChartWnd::ConfigureChart();
    ChartAxis& y = Model().axis(AxisId::Value);
    y.setMinimum(0);
    y.setMaximum(100);
    y.setStep(10);
    SetThreeValueLabels(FormatResourceString(plots::ids::kPercent, 0), FormatResourceString(plots::ids::kPercent, 50),
                        FormatResourceString(plots::ids::kPercent, 100));
    ShowItem(plots::item::kSpanCaption, false);
    ShowItem(plots::item::kSpan, false);
    OnAlertSettingsChanged();
}

// Type 1 is measured against the interferer thresholds, other types against the total ones. With
// high 50 and low 20, red covers 50 to 100 and yellow 20 to 50. Without sources no bands appear,
// since WifiMode is false.
void CChartWndDCvCh::OnAlertSettingsChanged()
{
    const ChartAlerts a = Sources() ? Sources()->Alerts() : ChartAlerts{};
    if (EffectiveType() == 1)
        DrawBands(a.interfererUtilisationHigh, a.interfererUtilisationLow, 100, 0);
    else
        DrawBands(a.totalUtilisationHigh, a.totalUtilisationLow, 100, 0);
}

void CChartWndDCvCh::OpenBuffers()
{
    CloseBuffers();
    // Set ahead of the early exits, so it is true even when no channel or session lets a buffer be
    // created.
    opened_ = true;
    ShowEmptyChart(Axis().Count());
    if (ShowNoChannelMessage())
        return;
    ChartSources* s = Sources();
    if (!s || s->SessionState() == 0)
        return;
    callback_ = MakeUpdateCallback(WM_DATA_UPDATE);
    buffer_ = s->CreateChannelSummaryBuffer(callback_);
    if (buffer_)
        OnUpdateMessage();
}

void CChartWndDCvCh::CloseBuffers()
{
    callback_.reset();
    if (buffer_) {
        // CloseBuffers also runs in the destructor, where an escaping exception would end the
        // program.
        try {
            buffer_->close();
        } catch (...) {
        }
        buffer_ = nullptr;
    }
    records_.clear();
    hasRecords_ = false;
}

void CChartWndDCvCh::FetchData()
{
    DisarmRefresh();
    if (Run().paused || !buffer_)
        return;
    const int n = std::max(0, buffer_->getCategorySummaryCount());
    records_.resize(static_cast<std::size_t>(n));
    const int got = n > 0 ? buffer_->copyCategorySummaries(records_.data(), n) : 0;
    // A short or failed copy shrinks the list: with n = 5, a result of 3 keeps three records and
    // -1 keeps none.
    records_.resize(static_cast<std::size_t>(std::clamp(got, 0, n)));
    // Stays true after a later empty fetch, so UpdateChart still runs and redraws with no records.
    hasRecords_ = hasRecords_ || n > 0;
}

void CChartWndDCvCh::RedrawAfterRestart()
{
    OnAlertSettingsChanged();
    if (hasRecords_)
        UpdateChart();
    else
        ShowEmptyChart(Axis().Count());
    Model().axis(AxisId::Value).setProperty(AxisProperty::F, EffectiveType() != 2 ? 1 : 0);
}

void CChartWndDCvCh::UpdateChart()
{
    if (Run().paused || !buffer_ || !hasRecords_)
        return;
    const int n = Axis().Count();
    if (n == 0) {
        // ShowEmptyChart needs at least one point, so an empty axis passes 1.
        ShowEmptyChart(1);
        return;
    }
    const ChartSources* s = Sources();
    const int type = EffectiveType();
    duty_ = DutyByChannel::Aggregate(records_, Axis(), type, s ? s->Categories() : std::vector<ChartCategory>{},
                                     WifiMode());
    const auto& series = duty_.GetSeries();
    const int m = static_cast<int>(series.size());
    // Legend entries run backwards: three series are listed as 2, 1, 0. Type 2 has no entries, and
    // setting the legend before the empty test removes old ones.
    std::vector<LegendEntry> legend;
    if (type != 2)
        for (int i = m - 1; i >= 0; --i)
            legend.push_back({GetTraceColor(series[static_cast<std::size_t>(i)].categoryIndex),
                              series[static_cast<std::size_t>(i)].name});
    SetLegend(std::move(legend));
    if (m == 0) {
        ShowEmptyChart(n);
        return;
    }
    ChartModel& model = Model();
    model.openDataSet(DataSet::Values, m, n);
    model.openDataSet(DataSet::SeriesColours, m);
    for (int i = 0; i < m; ++i) {
        const auto& si = series[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k) {
            const double v = si.duty[static_cast<std::size_t>(k)];
            // Channels without duty become gaps, which GetTooltipText recognises and gives no tip.
            model.setValue(i, k, v > 0 ? v : kNoPoint);
        }
        model.setSeriesColour(i, Colour::fromColorRef(GetTraceColor(type == 2 ? 1 : si.categoryIndex)));
    }
    model.closeDataSet(kCloseColours);
    model.closeDataSet(kCloseValues);
}

std::wstring CChartWndDCvCh::GetTooltipText(int kind, int series, int point)
{
    if (kind == static_cast<int>(HitKind::XAxis))
        return ChannelNameAt(point);
    // Checked against duty_ because the empty chart has a series in the model that an empty
    // aggregation does not.
    const auto& s = duty_.GetSeries();
    if (kind != static_cast<int>(HitKind::DataPoint) || point < 0 || point >= Axis().Count() || series < 0 ||
        series >= static_cast<int>(s.size()))
        return {};
    const double v = Model().value(series, point);
    if (isNoPoint(v))
        return {};
    const auto& si = s[static_cast<std::size_t>(series)];
    std::wstring text = LoadResString(ids::kChannelTipCaption) + L" " + ChannelNameAt(point) + L"\n";
    if (!si.name.empty())
        text += LoadResString(ids::kDeviceTypeCaption) + L" " + si.name + L"\n";
    text += LoadResString(ids::kDutyTipCaption) + FormatWide(L" %d%%\n", static_cast<int>(std::lround(v)));
    text += LoadResString(ids::kCountTipCaption) + FormatWide(L" %d", si.counts[static_cast<std::size_t>(point)]);
    return text;
}

void CChartWndDCvCh::WriteExportData(std::wstring& sink) const
{
    sink += LoadResString(ids::kChannelCaption) + L",";
    // Uses the type of the last aggregation, not the current setting, so the header columns match
    // the exported rows.
    if (duty_.Type() != 2)
        sink += LoadResString(ids::kCategoryCaption) + L",";
    sink += LoadResString(plots::ids::kPercentUnit) + L"\n";
    sink += duty_.ExportLines(Axis());
}

} // namespace charts
