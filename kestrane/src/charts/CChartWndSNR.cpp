/*
 * Draws one bar per channel for the ratio of own signal to interference, using the buffers and
 * channel axis of the base chart. UpdateChart computes snr_ and fills a single series, then
 * compares the range that the data calls for with range_. Only a change of range goes through
 * UpdateRange, which brings the scale setting, its text, the axis and the three labels into line.
 * Tooltips and export read snr_, so they follow the last computed result.
 */
#include "kestrane/src/charts/CChartWndSNR.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

using namespace platform::chart;

namespace charts {

CChartWndSNR::CChartWndSNR(plots::GraphEnvironment& env, QWidget* parent)
    : CChartWndDvCh(env, std::make_unique<CChartSettingsSNR>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                    parent)
{
    // The base constructor has already switched these off, so this has to come after it.
    showValueLabels_ = true;
}

std::wstring CChartWndSNR::GetTitle() const { return LoadResString(ids::kSnrTitle); }
std::wstring CChartWndSNR::GetScaleCaption() const { return LoadResString(plots::ids::kScaleCaption); }
std::wstring CChartWndSNR::GetScaleText() const
{
    return FormatResourceString(ids::kDbPerDiv, static_cast<int>(GetSettings().GetVScale()));
}

void CChartWndSNR::WriteLabelText(std::wstring& sink) const
{
    WriteLabelLine(sink, {plots::item::kScaleCaption, plots::item::kScale});
    sink += L"\n";
}

void CChartWndSNR::ConfigureChart()
{
    CChartWndDvCh::ConfigureChart();
    ChartModel& m = Model();
    ChartAxis& y = m.axis(AxisId::Value);
    y.setProperty(AxisProperty::F, 1);
    // The flag is added to the present style, which keeps its other bits.
    y.setLabelStyle(y.labelStyle() | kLabelBarsFromZero);
    m.openDataSet(DataSet::Lines, 1);
    // Values here are plain decibels without an offset, so 0.0 is the 0 dB line itself.
    m.setLine(0, ConstantLine{0.0, Colour::fromRgb(0, 0, 0), static_cast<int>(LineStyle::Dot), 0, 0, L""});
    m.closeDataSet(kCloseLines);
    ShowItem(plots::item::kSpanCaption, false);
    ShowItem(plots::item::kSpan, false);
    // Runs after the base set-up so that the three labels replace the eleven it wrote.
    UpdateRange();
    OnAlertSettingsChanged();
}

void CChartWndSNR::UpdateRange()
{
    // The scale is stored first because GetScaleText reads it back. A range of -40 to 60 would
    // give 10 dB per division and a middle label of 10.
    GetSettings().SetVScale(static_cast<std::int64_t>((range_.top - range_.bottom) / 10));
    SetItemText(plots::item::kScale, GetScaleText());
    ApplyYRange();
    SetThreeValueLabels(FormatResourceString(ids::kDbText, static_cast<int>(range_.bottom)),
                        FormatResourceString(ids::kDbText, static_cast<int>((range_.bottom + range_.top) / 2)),
                        FormatResourceString(ids::kDbText, static_cast<int>(range_.top)));
}

void CChartWndSNR::OnAlertSettingsChanged()
{
    // Without sources the default alert values are used.
    const ChartAlerts a = Sources() ? Sources()->Alerts() : ChartAlerts{};
    DrawBands(a.powerRatioHigh, a.powerRatioLow, range_.top, -100);
}

void CChartWndSNR::UpdateChart()
{
    if (!ReadyToDraw())
        return;
    const int n = Axis().Count();
    if (n == 0) {
        ShowEmptyChart(1);
        return;
    }
    const ChartSources* s = Sources();
    snr_ = SnrByChannel::Compute(buffers_.Interferers(), buffers_.Networks(), Axis(), s && s->CountWifiCoChannel());
    SnrByChannel::Range range;
    if (snr_.HasSignal()) {
        ChartModel& m = Model();
        m.openDataSet(DataSet::Values, 1, n);
        m.openDataSet(DataSet::SeriesColours, 1);
        for (int k = 0; k < n; ++k) {
            const auto r = snr_.Ratio(k);
            // A channel without a ratio gets no point, which keeps it distinct from a true ratio
            // of 0 dB.
            m.setValue(0, k, r ? *r : kNoPoint);
        }
        m.setSeriesColour(0, Colour::fromColorRef(GetTraceColor(4)));
        m.closeDataSet(kCloseColours);
        m.closeDataSet(kCloseValues);
        range = snr_.Axis();
    } else {
        ShowEmptyChart(n);
        // With no signal the present range is kept, so the comparison below finds no change and
        // the axis stays still.
        range = range_;
    }
    // Skips relabelling on updates that leave the range alone.
    if (range.top != range_.top || range.bottom != range_.bottom) {
        range_ = range;
        UpdateRange();
    }
}

std::wstring CChartWndSNR::GetTooltipText(int kind, int series, int point)
{
    (void)series;
    // The axis hit is answered first, since a channel name is available even when there is no
    // signal.
    if (kind == static_cast<int>(HitKind::XAxis))
        return ChannelNameAt(point);
    if (kind != static_cast<int>(HitKind::DataPoint) || !snr_.HasSignal() || point < 0 || point >= Axis().Count())
        return {};
    const auto k = static_cast<std::size_t>(point);
    const std::wstring dbm = LoadResString(ids::kDbm);
    return LoadResString(ids::kChannelTipCaption) + L" " + ChannelNameAt(point) + L"\n" +
           LoadResString(ids::kSnrTipCaption) + FormatWide(L" %.1f ", Model().value(0, point)) +
           LoadResString(ids::kDbUnit) + L"\n" +
           FormatWide(L"%ls %.1f ", LoadResString(ids::kSignalCaption).c_str(), static_cast<double>(snr_.Signal()[k])) +
           dbm + L"\n" +
           FormatWide(L"%ls %.1f ", LoadResString(ids::kInterferenceCaption).c_str(),
                      static_cast<double>(snr_.Interference()[k])) +
           dbm;
}

void CChartWndSNR::WriteExportData(std::wstring& sink) const
{
    sink += LoadResString(ids::kChannelCaption) + L"," + LoadResString(ids::kSnrHeader) + L"\n";
    for (int k = 0; k < Axis().Count(); ++k) {
        sink += ChannelNameAt(k);
        // A channel without a ratio still gets a row, holding just its name.
        if (const auto r = snr_.Ratio(k))
            sink += FormatWide(L",%.1f", *r);
        sink += L"\n";
    }
    sink += L"\n";
}

} // namespace charts
