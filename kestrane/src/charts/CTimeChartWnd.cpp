/*
 * Turns the rows' point lists into one line chart whose right edge is the session clock. A row's
 * list is created through ResetRow; AfterRowRead then records its length and arms the redraw, and
 * UpdateChart copies all lists into the chart model. Tooltip and export go back to the lists for
 * their values, but take just the rows whose series the model shows. The time span hangs on now_,
 * so the clock must be read before the axis limits are set.
 */
#include "kestrane/src/charts/CTimeChartWnd.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <algorithm>

using namespace platform::chart;

namespace charts {

CTimeChartWnd::CTimeChartWnd(plots::GraphEnvironment& env, std::unique_ptr<plots::CGraphSettings> settings,
                             QWidget* parent)
    : CChartWndCfx(env, std::move(settings), true, parent)
{
    colourOffset_ = true;
    if (const ChartSources* s = Sources())
        now_ = s->CurrentTime();
}

double CTimeChartWnd::GetBottomY() const { return Model().axis(AxisId::Value).minimum(); }
double CTimeChartWnd::GetTopY() const { return Model().axis(AxisId::Value).maximum(); }

std::wstring CTimeChartWnd::GetSpanCaption() const { return LoadResString(ids::kRangeCaption); }

// Leaves the chart valid but blank: one column per row filled with kNoPoint and each series
// hidden, until UpdateChart finds points. The base class configures first, so the settings here
// win.
void CTimeChartWnd::ConfigureChart()
{
    CChartWndCfx::ConfigureChart();
    ChartModel& m = Model();
    m.setKind(ChartKind::Lines);
    m.setLayoutProperty(LayoutProperty::A, 30);
    m.setLayoutProperty(LayoutProperty::D, 3);
    ChartAxis& x = m.axis(AxisId::X);
    x.setProperty(AxisProperty::G, 0);
    x.setProperty(AxisProperty::H, 1);
    x.setLabelStyle(x.labelStyle() | kLabelTextOnly);
    for (int i = 0; i <= 10; ++i)
        x.setLabelText(i, L"");
    ShowItem(plots::item::kCentreCaption, false);
    m.openDataSet(DataSet::Values, kRows, 1);
    m.openDataSet(DataSet::XValues, kRows, 1);
    m.openDataSet(DataSet::SeriesColours, kRows);
    for (int r = 0; r < kRows; ++r) {
        m.setValue(r, 0, kNoPoint);
        m.setXValue(r, 0, kNoPoint);
        m.setSeriesColour(r, Colour::fromColorRef(GetTraceColor(r)));
    }
    m.closeDataSet(kCloseColours);
    m.closeDataSet(kCloseXValues);
    m.closeDataSet(kCloseValues);
    for (int r = 0; r < kRows; ++r)
        m.setSeriesVisible(r, false);
    ApplyValueAxis(0);
}

// The position in the table is also the offset of the string resource, so both must keep the same
// order: 3600 is at index 2 and loads 431 + 2 = 433. A range outside the table is written in
// seconds, 90 as "90 s".
std::wstring CTimeChartWnd::GetSpanText() const
{
    const std::int32_t r = Range();
    static const std::int32_t kRanges[] = {600, 1800, 3600, 14400, 28800, 86400};
    for (int i = 0; i < 6; ++i)
        if (kRanges[i] == r)
            return LoadResString(ids::kRange10Min + static_cast<std::uint32_t>(i));
    return FormatWide(L"%d s", r);
}

// Replaces any earlier list, so pointers from Row and references from RowPoints for this row must
// not be kept across the call. A row outside 0 to 3 throws.
TimeTrace& CTimeChartWnd::ResetRow(int row, TimeTrace trace)
{
    return rows_.at(static_cast<std::size_t>(row)).emplace(std::move(trace));
}

TimeTrace* CTimeChartWnd::Row(int row)
{
    auto& r = rows_.at(static_cast<std::size_t>(row));
    return r ? &*r : nullptr;
}

const std::deque<TimeTrace::Point>& CTimeChartWnd::RowPoints(int row) const
{
    // Shared empty list, static so that the returned reference stays valid for a row without a
    // list.
    static const std::deque<TimeTrace::Point> none;
    const auto& r = rows_.at(static_cast<std::size_t>(row));
    return r ? r->Points() : none;
}

// Returns status 9 while the row has no points and 1 once it has some. The redraw is armed in both
// cases, so a row that became empty is also taken off the chart.
int CTimeChartWnd::AfterRowRead(int row)
{
    const int points = static_cast<int>(RowPoints(row).size());
    if (plots::CPlotTraceSettings* t = GetSettings().GetTraceSettings(row))
        t->SetPointCount(points);
    ArmRefresh(20);
    return points == 0 ? 9 : 1;
}

void CTimeChartWnd::UpdateChart()
{
    // Disarmed before the pause test, so a paused chart drops the pending redraw and keeps its old
    // clock and span.
    DisarmRefresh();
    if (Run().paused)
        return;
    if (const ChartSources* s = Sources())
        now_ = s->CurrentTime();
    ChartModel& m = Model();
    ChartAxis& x = m.axis(AxisId::X);
    x.setMinimum(GetStartX());
    x.setMaximum(GetStopX());
    // Ten steps give eleven ticks, matching labels 0 to 10: a range of 600 s puts a tick at each
    // 60 s.
    x.setStep((GetStopX() - GetStartX()) / 10);
    // At least one column is opened, even when no trace has points.
    const int n = std::max(1, static_cast<int>(GetSettings().GetMaxTracePointCount()));
    double largest = 0;
    m.openDataSet(DataSet::Values, kRows, n);
    m.openDataSet(DataSet::XValues, kRows, n);
    std::array<bool, kRows> shown{};
    for (int r = 0; r < kRows; ++r) {
        const auto& points = RowPoints(r);
        shown[static_cast<std::size_t>(r)] = RowHasStream(r) && !points.empty();
        // Each of the n columns is written, since rows differ in length: with n = 5, a row of 3
        // points gets kNoPoint in the last two. A row without a stream is blanked throughout, even
        // if its list still holds points.
        for (int j = 0; j < n; ++j) {
            double px = kNoPoint, py = kNoPoint;
            if (shown[static_cast<std::size_t>(r)] && j < static_cast<int>(points.size())) {
                px = points[static_cast<std::size_t>(j)].x;
                py = points[static_cast<std::size_t>(j)].y;
                // A break keeps its time but is neither clamped nor counted towards the largest
                // value. That value starts at 0, so it is never negative.
                if (!isNoPoint(py)) {
                    py = ClampValue(py);
                    largest = std::max(largest, py);
                }
            }
            m.setXValue(r, j, px);
            m.setValue(r, j, py);
        }
    }
    m.closeDataSet(kCloseXValues);
    m.closeDataSet(kCloseValues);
    for (int r = 0; r < kRows; ++r)
        m.setSeriesVisible(r, shown[static_cast<std::size_t>(r)]);
    UpdateXAxisLabels();
    ApplyValueAxis(largest);
}

void CTimeChartWnd::UpdateXAxisLabels()
{
    ChartAxis& x = Model().axis(AxisId::X);
    // Clock labels carry seconds for ranges up to ten minutes. Only even ticks get text, which
    // leaves six labels: over 3600 s they stand 720 s apart.
    const bool seconds = Range() <= 600;
    for (int i = 0; i <= 10; ++i)
        x.setLabelText(i, i % 2 == 0 ? FormatClock(x.minimum() + i * x.effectiveStep(), seconds) : std::wstring());
}

std::wstring CTimeChartWnd::GetToolTipText(int x, int y)
{
    double h = 0, v = 0;
    if (!Chart().pixelToValue(x, y, h, v) || h == 0)
        return {};
    const auto n = static_cast<std::size_t>(GetSettings().GetMaxTracePointCount());
    std::vector<std::pair<int, TimeTrace::Point>> picks;
    for (int r = 0; r < kRows; ++r) {
        TimeTrace::Point p;
        if (IsSeriesVisible(r) && TimeTrace::PickPoint(RowPoints(r), n, h, p))
            picks.push_back({r, p});
    }
    if (picks.empty())
        return {};
    const std::wstring trace = LoadResString(plots::ids::kTraceWord);
    // Times are compared in whole seconds, so 100.2 and 100.9 count as the same. Rows that agree
    // share one time heading; otherwise each line carries its own time.
    const bool same = std::all_of(picks.begin(), picks.end(), [&](const auto& p) {
        return static_cast<std::int64_t>(p.second.x) == static_cast<std::int64_t>(picks.front().second.x);
    });
    std::wstring text;
    if (same) {
        text = L"@ " + FormatClock(picks.front().second.x) + L"\n-----";
        for (const auto& [r, p] : picks)
            text += FormatWide(L"\n%ls %d: ", trace.c_str(), r + 1) + FormatValue(p.y);
        return text;
    }
    for (const auto& [r, p] : picks) {
        if (!text.empty())
            text += L"\n";
        text += FormatWide(L"%ls %d @ ", trace.c_str(), r + 1) + FormatClock(p.x) + L": " + FormatValue(p.y);
    }
    return text;
}

bool CTimeChartWnd::HasExportData() const
{
    for (int r = 0; r < kRows; ++r)
        if (Model().isSeriesVisible(r))
            return true;
    return false;
}

void CTimeChartWnd::WriteExportData(std::wstring& sink) const
{
    const std::wstring trace = LoadResString(plots::ids::kTraceWord);
    const auto n = static_cast<std::size_t>(GetSettings().GetMaxTracePointCount());
    for (int r = 0; r < kRows; ++r) {
        if (!Model().isSeriesVisible(r))
            continue;
        sink += FormatWide(L"%ls %d\n", trace.c_str(), r + 1);
        sink += GetExportXHeader() + L"," + GetExportValueUnit() + L"\n";
        const auto& points = RowPoints(r);
        // Writes no more points than the drawn column count and leaves out breaks, so a gap shows
        // only as a jump in time.
        for (std::size_t j = 0; j < std::min(n, points.size()); ++j)
            if (!isNoPoint(points[j].y))
                sink += FormatClock(points[j].x) + L"," + FormatValue(ClampValue(points[j].y)) + L"\n";
        sink += L"\n";
    }
}

} // namespace charts
