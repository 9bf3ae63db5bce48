/*
 * Redraws a chart when data asks for it, through a one-shot timer. Update callbacks are built on a
 * mailbox tied to this window, and event() passes the two update messages to OnUpdateMessage.
 * ArmRefresh starts the timer, and OnRefresh runs when it ends or when FireRefresh brings it
 * forward. These methods share armed_, which keeps at most one refresh pending. The remaining
 * methods set up the chart's look, legend, alert bands and axis labels.
 */
#include "kestrane/src/charts/CChartWndCfx.h"

#include "kestrane/src/charts/ChartWndCallback.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/GraphControlRules.h"


#include <ctime>

using namespace platform::chart;

namespace charts {

CChartWndCfx::CChartWndCfx(plots::GraphEnvironment& env, std::unique_ptr<plots::CGraphSettings> settings,
                           bool traceKind, QWidget* parent)
    : CGraphWndCfx(env, std::move(settings), parent), updates_(std::make_shared<plots::GraphMailbox>(this)),
      traceKind_(traceKind)
{
    // Charts redraw only through their one-shot refresh, never on the framework's interval timer.
    dataDriven_ = true;
    interactive_ = false;
    showBottomRow_ = false;
    refresh_.setSingleShot(true);
    connect(&refresh_, &QTimer::timeout, this, [this] { OnRefresh(); });
}

void CChartWndCfx::OnRefresh()
{
    // Cleared before the work starts, so that an ArmRefresh call made during it can start the
    // timer again.
    armed_ = false;
    // A chart that is not of the trace kind fetches first, so that the drawing and then the
    // tooltip under the cursor use the new data.
    if (!traceKind_)
        FetchData();
    UpdateChart();
    if (!traceKind_)
        UpdateToolTipAtCursor(true);
}

// The mailbox is held by shared_ptr and may outlive the window, so it is closed here.
CChartWndCfx::~CChartWndCfx() { updates_->Close(); }

QWidget* CChartWndCfx::CreatePlotWidget()
{
    QWidget* w = CGraphWndCfx::CreatePlotWidget();
    Chart().setPrePaintHook({});
    Chart().setPostPaintHook([this](QPainter& p) { OnChartPainted(p); });
    return w;
}

void CChartWndCfx::ConfigureChart()
{
    ChartModel& m = Model();
    m.applyMode(kModeSetUp);
    m.setKind(ChartKind::Lines);
    m.setStyle(kStyleNoBorder);
    m.setBackgroundColour(Colour::fromColorRef(GetPlotBkColor()));
    m.setControlColour(Colour::fromColorRef(kControlColour));
    m.setElementColour(static_cast<int>(Element::Text), Colour::fromColorRef(GetPlotTextColor()));
    m.setElementColour(static_cast<int>(Element::Frame), Colour::fromColorRef(GetPlotTextColor()));
    for (AxisId id : {AxisId::X, AxisId::Value}) {
        ChartAxis& a = m.axis(id);
        a.setLineColour(Colour::fromColorRef(GetPlotTextColor()));
        a.setLabelColour(Colour::fromColorRef(GetPlotTextColor()));
        a.setGridColour(Colour::fromRgb(0xC0, 0xC0, 0xC0));
        a.clearLabelTexts();
    }
    for (int id : {plots::item::kCentreCaption, plots::item::kCentre, plots::item::kRbwCaption, plots::item::kRbw})
        ShowItem(id, false);
}

int CChartWndCfx::ExecuteCommand(int command, int param)
{
    // The panel's channels are refreshed before the base class carries out the start.
    if (command == plots::cmd::kStartAll)
        RefreshPanelChannels();
    return CGraphWndCfx::ExecuteCommand(command, param);
}

void CChartWndCfx::RefreshPanelChannels() { RefreshPanelItem(plots::panel::kChannelGroup); }

void CChartWndCfx::ApplyColors()
{
    CGraphWndCfx::ApplyColors();
    // The legend is set again after the base class has applied its colours, so that the swatches
    // show the entries' own.
    if (!legend_.empty())
        SetLegend(legend_);
}

std::shared_ptr<NotificationCallback> CChartWndCfx::MakeUpdateCallback(int message)
{
    return std::make_shared<ChartWndCallback>(updates_, message);
}

bool CChartWndCfx::event(QEvent* e)
{
    const int type = static_cast<int>(e->type());
    if (type == WM_INTERFERER_UPDATE || type == WM_DATA_UPDATE) {
        OnUpdateMessage();
        return true;
    }
    return CGraphWndCfx::event(e);
}

void CChartWndCfx::ArmRefresh(int ms)
{
    // A pending refresh is not put off: armed for 500 ms at 0 and again at 300, it still fires at
    // 500. A steady stream of updates therefore cannot delay the drawing for ever.
    if (armed_)
        return;
    armed_ = true;
    refresh_.start(ms);
}

void CChartWndCfx::DisarmRefresh()
{
    refresh_.stop();
    armed_ = false;
}

void CChartWndCfx::FireRefresh()
{
    // Brings a pending refresh forward and does nothing when none is pending.
    if (!armed_)
        return;
    // Stopping the timer first prevents a second run for the same request.
    refresh_.stop();
    OnRefresh();
}

std::wstring CChartWndCfx::GetToolTipText(int x, int y)
{
    const HitResult r = Chart().hitTest(x, y);
    return GetTooltipText(static_cast<int>(r.kind), r.series, r.point);
}

void CChartWndCfx::SetLegend(std::vector<LegendEntry> entries)
{
    legend_ = std::move(entries);
    SetTraceLegendCount(static_cast<int>(legend_.size()));
    for (std::size_t i = 0; i < legend_.size(); ++i) {
        const int id = plots::item::kLegend0 + static_cast<int>(i);
        SetItemText(id, legend_[i].text);
        SetItemSwatch(id, legend_[i].colour);
    }
}

void CChartWndCfx::DrawBands(int high, int low, double top, double bottom)
{
    ChartModel& m = Model();
    const ChartSources* s = Sources();
    // Bands need Wi-Fi band mode and enabled alerts; otherwise those drawn earlier are removed.
    if (!s || s->BandMode() != 1 || !s->Alerts().enabled) {
        m.applyMode(kModeDropBands);
        return;
    }
    m.openDataSet(DataSet::Bands, 2);
    // The order of the limits tells which side is bad. With low 50, high 80 and top 100, yellow
    // covers 50 to 80 and red 80 to 100.
    if (low <= high) {
        m.setBand(0, Band{static_cast<double>(high), top, Colour::fromColorRef(0xBCBCFC), 0});
        m.setBand(1, Band{static_cast<double>(low), static_cast<double>(high), Colour::fromColorRef(0x9FFFFF), 0});
    } else {
        // Small values are bad: yellow from high to low, red below high.
        m.setBand(0, Band{static_cast<double>(high), static_cast<double>(low), Colour::fromColorRef(0x9FFFFF), 0});
        // With high 10, low 20 and bottom 0, red covers 0 to 10 and yellow 10 to 20.
        m.setBand(1, Band{bottom, static_cast<double>(high), Colour::fromColorRef(0xBCBCFC), 0});
    }
    m.closeDataSet(kCloseBands);
}

void CChartWndCfx::ShowEmptyChart(int n)
{
    ChartModel& m = Model();
    // Even for n of 0 the data set gets one point, which holds kNoPoint and so no value.
    const int points = std::max(1, n);
    m.openDataSet(DataSet::Values, 1, points);
    for (int k = 0; k < points; ++k)
        m.setValue(0, k, kNoPoint);
    m.closeDataSet(kCloseValues);
}

void CChartWndCfx::SetElevenValueLabels()
{
    ChartAxis& a = Model().axis(AxisId::Value);
    // The axis needs its minimum and step before this call. From -100 in steps of 10 the labels
    // run from -100 to 0.
    double v = a.minimum();
    const double step = a.effectiveStep();
    // The cast drops the fraction: with a minimum of 0 and a step of 2.5 the labels begin 0, 2, 5,
    // 7.
    for (int i = 0; i <= 10; ++i, v += step)
        a.setLabelText(i, FormatWide(L"%d", static_cast<int>(v)));
}

void CChartWndCfx::SetThreeValueLabels(const std::wstring& bottom, const std::wstring& middle, const std::wstring& top)
{
    ChartAxis& a = Model().axis(AxisId::Value);
    a.clearLabelTexts();
    // Of the eleven labels just 0, 5 and 10 carry text; the others are set to empty strings.
    for (int i = 0; i <= 10; ++i)
        a.setLabelText(i, i == 0 ? bottom : i == 5 ? middle : i == 10 ? top : std::wstring());
}

std::wstring CChartWndCfx::FormatClock(double seconds, bool withSeconds)
{
    // Fractions of a second are dropped, so 59.9 shows as second 59; the result is in the
    // machine's local time zone.
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    wchar_t text[32];
    std::wcsftime(text, 32, withSeconds ? L"%H:%M:%S" : L"%H:%M", &tm);
    return text;
}

} // namespace charts
