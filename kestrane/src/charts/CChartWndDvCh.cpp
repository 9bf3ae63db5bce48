/*
 * Counts devices per channel and category and draws the counts as stacked bars. OpenBuffers opens
 * the buffers with two update callbacks, FetchData copies their contents, and UpdateChart turns
 * the copies into counts_, which then feeds the legend, the chart values, the tooltips and the
 * export. Nothing is drawn until the buffers are open and hold copies, nor while the run is
 * paused. The axis code reads its limits through the virtual GetTopY and GetBottomY, so derived
 * charts reuse it with their own range.
 */
#include "kestrane/src/charts/CChartWndDvCh.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/ChartWndCallback.h"
#include "kestrane/src/core/ResourceText.h"

using namespace platform::chart;

namespace charts {

CChartWndDvCh::CChartWndDvCh(plots::GraphEnvironment& env, QWidget* parent)
    : CChartWndDvCh(env, std::make_unique<CChartSettingsDvCh>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                    parent)
{
}

// Lets a derived chart hand in its own settings object, whose ownership moves on to the base
// window.
CChartWndDvCh::CChartWndDvCh(plots::GraphEnvironment& env, std::unique_ptr<CChartSettingsDvCh> settings,
                             QWidget* parent)
    : CChannelChartWnd(env, std::move(settings), parent)
{
    showValueLabels_ = false;
}

std::wstring CChartWndDvCh::GetTitle() const { return LoadResString(ids::kDvchTitle); }

void CChartWndDvCh::ConfigureChart()
{
    CChannelChartWnd::ConfigureChart();
    ShowEmptyChart(1);
    ApplyYRange();
    SetElevenValueLabels();
}

void CChartWndDvCh::ApplyYRange()
{
    ChartAxis& y = Model().axis(AxisId::Value);
    y.setMinimum(GetBottomY());
    y.setMaximum(GetTopY());
    // Ten steps give eleven tick positions, matching the eleven labels set after this call; a
    // range of 0 to 100 gives a step of 10.
    y.setStep((GetTopY() - GetBottomY()) / 10);
}

void CChartWndDvCh::OpenBuffers()
{
    // Closing first turns a repeated call into a reopen.
    CloseBuffers();
    opened_ = true;
    // The empty chart is laid out before the checks below, so an early return still leaves one
    // slot per channel on screen.
    ShowEmptyChart(Axis().Count());
    if (ShowNoChannelMessage())
        return;
    ChartSources* s = Sources();
    if (!s || s->SessionState() == 0)
        return;
    // After a successful open the update handler runs once at once instead of waiting for the
    // first message.
    if (buffers_.Open(*s, MakeUpdateCallback(WM_INTERFERER_UPDATE), MakeUpdateCallback(WM_DATA_UPDATE)))
        OnUpdateMessage();
}

void CChartWndDvCh::CloseBuffers() { buffers_.Close(); }

void CChartWndDvCh::FetchData()
{
    DisarmRefresh();
    // A pause keeps the present copies, but the refresh is disarmed either way.
    if (!Run().paused)
        buffers_.Fetch();
}

void CChartWndDvCh::RedrawAfterRestart()
{
    if (buffers_.HasCopies())
        UpdateChart();
    else
        ShowEmptyChart(Axis().Count());
}

void CChartWndDvCh::UpdateChart()
{
    if (!ReadyToDraw())
        return;
    const int n = Axis().Count();
    // With no channel selected there is nothing to count, so counts_ and largest_ keep their
    // earlier values.
    if (n == 0) {
        ShowEmptyChart(1);
        return;
    }
    const ChartSources* s = Sources();
    const std::vector<ChartCategory> categories = s ? s->Categories() : std::vector<ChartCategory>{};
    counts_ = DeviceChannelCounts::Count(buffers_.Interferers(), buffers_.Networks(), Axis(), categories);
    const auto& series = counts_.GetSeries();
    const int m = static_cast<int>(series.size());
    std::vector<LegendEntry> legend;
    // The legend runs backwards through the series: with three series it lists 2, 1, 0.
    for (int i = m - 1; i >= 0; --i)
        legend.push_back({GetTraceColor(series[static_cast<std::size_t>(i)].categoryIndex),
                          series[static_cast<std::size_t>(i)].name});
    SetLegend(std::move(legend));
    largest_ = counts_.LargestTotal();
    ChartModel& model = Model();
    if (m > 0) {
        model.openDataSet(DataSet::Values, m, n);
        model.openDataSet(DataSet::SeriesColours, m);
        for (int i = 0; i < m; ++i) {
            const auto& si = series[static_cast<std::size_t>(i)];
            for (int k = 0; k < n; ++k) {
                const int c = si.counts[static_cast<std::size_t>(k)];
                // A zero count is stored as no point, which GetTooltipText later recognises and
                // answers with no text.
                model.setValue(i, k, c > 0 ? c : kNoPoint);
            }
            model.setSeriesColour(i, Colour::fromColorRef(GetTraceColor(si.categoryIndex)));
        }
        model.closeDataSet(kCloseColours);
        model.closeDataSet(kCloseValues);
    } else {
        ShowEmptyChart(n);
    }
    // Must follow the update of largest_, because GetTopY derives the top of the axis from it.
    ApplyYRange();
    SetElevenValueLabels();
}

std::wstring CChartWndDvCh::GetTooltipText(int kind, int series, int point)
{
    if (kind == static_cast<int>(HitKind::XAxis))
        return ChannelNameAt(point);
    const auto& s = counts_.GetSeries();
    // The series index is checked against counts_, since it is used below to look up the category
    // name.
    if (kind != static_cast<int>(HitKind::DataPoint) || point < 0 || point >= Axis().Count() || series < 0 ||
        series >= static_cast<int>(s.size()))
        return {};
    const double v = Model().value(series, point);
    if (isNoPoint(v))
        return {};
    return LoadResString(ids::kChannelTipCaption) + L" " + ChannelNameAt(point) + L"\n" +
           LoadResString(ids::kDeviceTypeCaption) + L" " + s[static_cast<std::size_t>(series)].name + L"\n" +
           LoadResString(ids::kCountTipCaption) + FormatWide(L" %d", static_cast<int>(v));
}

void CChartWndDvCh::WriteExportData(std::wstring& sink) const
{
    sink += LoadResString(ids::kChannelCaption) + L"," + LoadResString(ids::kCategoryCaption) + L"," +
            LoadResString(ids::kDevicesUnit) + L"\n";
    sink += counts_.ExportLines(Axis());
}

} // namespace charts
