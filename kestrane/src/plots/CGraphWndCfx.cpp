/*
 * Feeds sweep rows into a chart and keeps markers, channel overlay, axes and tool tips in step
 * with them. A timer tick fills the chart model, creates markers that are due, snaps them to real
 * points and recomputes channel powers; the paint hooks then turn that state into pixels. Marker
 * positions live in the settings as whole numbers, while the annotation ids held here are handles
 * into the chart model, with 0 for none. Mouse, key and command handlers change the settings and
 * then refresh. CreatePlotWidget has to run before any method that uses chart_ directly. Run
 * commands go first to run_, which calls back into the window through RunActions.
 */
#include "kestrane/src/plots/CGraphWndCfx.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/ChannelOverlay.h"
#include "kestrane/src/plots/ChannelPower.h"
#include "kestrane/src/plots/ChartFiller.h"
#include "kestrane/src/plots/MarkerTexts.h"
#include "kestrane/src/plots/PlotScale.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "serverLib/Orvex/libsrc/Sweep.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QToolTip>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace platform::chart;

namespace plots {
namespace {

Colour colourOf(std::uint32_t colorRef) { return Colour::fromColorRef(colorRef); }

// Rejects NaN and infinities as well as the chart's no-point value, so one test covers both ways a
// level can be absent.
bool isLevel(double v) { return std::isfinite(v) && !isNoPoint(v); }

} // namespace

CGraphWndCfx::CGraphWndCfx(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent)
    : CGraphWnd(env, std::move(settings), parent)
{
    connect(&updateTimer_, &QTimer::timeout, this, [this] { OnUpdateTimer(); });
}

CGraphWndCfx::~CGraphWndCfx() = default;

QWidget* CGraphWndCfx::CreatePlotWidget()
{
    // The window is the Qt parent and deletes the chart, so chart_ must not be deleted by hand.
    chart_ = new ChartWidget(this);
    chart_->setMinimumSize(120, 80);
    chart_->setMouseTracking(true); // the drag cursor over draggable lines
    // Markers are placed before AfterPrePaint runs. When printing, OnPrePaint returns early and
    // AfterPrePaint is not called, so the positions from the last screen paint are kept.
    chart_->setPrePaintHook([this] {
        OnPrePaint();
        if (!chart_->isPrinting())
            AfterPrePaint();
    });
    chart_->setPostPaintHook([this](QPainter& p) { OnPostPaint(p); });
    connect(chart_, &ChartWidget::chartMouseDown, this, [this](int x, int y) { OnMouseDown(x, y); });
    connect(chart_, &ChartWidget::chartMouseMoved, this, [this](int x, int y) { OnMouseMove(x, y); });
    // A click takes the move path too: depending on buttonDown_ it updates cursor and tip or
    // counts as one more step of a drag.
    connect(chart_, &ChartWidget::chartClicked, this, [this](int x, int y) { OnMouseMove(x, y); });
    connect(chart_, &ChartWidget::chartMouseUp, this, [this](int x, int y) { OnMouseUp(x, y); });
    // The chart keeps the mouse from its press on: its right-button release is the graph's.
    connect(chart_, &ChartWidget::chartRightClicked, this,
            [this](int x, int y) { RightButtonUp(chart_->mapToGlobal(QPoint(x, y))); });
    return chart_;
}

void CGraphWndCfx::ApplySettings()
{
    CGraphWnd::ApplySettings();
    ConfigureChart();
    UpdateOverlay();
    // The refresh comes 20 ms later through the event loop. With this as the context object, Qt
    // drops the call if the window is destroyed before then.
    QTimer::singleShot(20, this, [this] { RefreshChart(); });
}

void CGraphWndCfx::ConfigureChart()
{
    CGraphSettings& s = GetSettings();
    ChartModel& m = chart_->model();
    // At least one series is kept even with no traces, so series 0 can be addressed; UpdateChart
    // uses the same lower bound for its rows.
    const int series = std::max(1, static_cast<int>(s.GetTraceCount()));
    m.setKind(ChartKind::Lines);
    m.setStyle(kStyleNoBorder);
    m.setPointValueFormat(L"%v");
    m.setBackgroundColour(colourOf(GetPlotBkColor()));
    m.setControlColour(colourOf(GetPlotBkColor()));
    m.setElementColour(static_cast<int>(Element::Text), colourOf(GetPlotTextColor()));
    m.setElementColour(static_cast<int>(Element::Frame), colourOf(GetPlotTextColor()));
    for (AxisId id : {AxisId::X, AxisId::Value}) {
        m.axis(id).setLineColour(colourOf(GetPlotTextColor()));
        m.axis(id).setLabelColour(colourOf(GetPlotTextColor()));
        m.axis(id).setGridColour(colourOf(Env().AdjustPlotColor(0x808080)));
    }
    // Settings that were not loaded start with trace 0 switched on, provided that trace exists.
    if (!s.IsLoaded())
        if (CPlotTraceSettings* t = s.GetTraceSettings(0))
            t->SetOn(true);
    // Each series starts with a single point whose value and X are both kNoPoint, so the model
    // holds no measurement until ChartFiller fills it. Both data sets stay open while the loop
    // writes and are closed after it.
    m.openDataSet(DataSet::Values, series, 1);
    m.openDataSet(DataSet::XValues, series, 1);
    for (int i = 0; i < series; ++i) {
        m.setValue(i, 0, kNoPoint);
        m.setXValue(i, 0, kNoPoint);
    }
    m.closeDataSet(kCloseXValues);
    m.closeDataSet(kCloseValues);
    m.openDataSet(DataSet::SeriesColours, series);
    for (int i = 0; i < series; ++i)
        m.setSeriesColour(i, colourOf(GetTraceColor(i)));
    m.closeDataSet(kCloseColours);
    // Every series starts hidden and appears through ShowSeries. FindNearestPoint refuses a hidden
    // series, so markers cannot attach to one either.
    for (int i = 0; i < series; ++i)
        m.setSeriesVisible(i, false);
    m.openDataSet(DataSet::Lines, 1);
    m.setLine(0, ConstantLine{-10, colourOf(0x0000FF), static_cast<int>(LineStyle::Solid), 0, 0, L""});
    m.closeDataSet(kCloseLines);
    UpdateXAxis();
    UpdateYAxis();
    UpdateAxisLabels();
}

void CGraphWndCfx::UpdateXAxis() { ChartFiller::SetXAxis(chart_->model(), GetStartX(), GetStopX()); }

void CGraphWndCfx::UpdateYAxis() { ChartFiller::SetYAxis(chart_->model(), GetBottomY(), GetTopY()); }

void CGraphWndCfx::UpdateAxisLabels()
{
    ChartFiller::SetYLabels(chart_->model(), GetTopYText(), GetMidYText(), GetBottomYText());
}

// Gives 0 while there is no chart yet, and never a negative inset.
int CGraphWndCfx::GetAxisInset() { return chart_ ? std::max(0, chart_->plotPart(0)) : 0; }

void CGraphWndCfx::Redraw(bool erase)
{
    CGraphWnd::Redraw(erase);
    RefreshChart();
}

bool CGraphWndCfx::IsSeriesVisible(int series) const { return chart_->model().isSeriesVisible(series); }

void CGraphWndCfx::ShowSeries(int series, bool show)
{
    if (IsSeriesVisible(series) != show)
        chart_->model().setSeriesVisible(series, show);
}

// Blanks X along with the value: SnapMarkers rejects a nearest point whose X is kNoPoint, so a
// marker cannot snap to a position left over from the cleared data. The point count stays as it
// was.
void CGraphWndCfx::ClearSeries(int series)
{
    ChartModel& m = chart_->model();
    for (int k = 0; k < m.pointCount(); ++k) {
        m.setValue(series, k, kNoPoint);
        m.setXValue(series, k, kNoPoint);
    }
}

// Snapping and overlay powers come before the repaint, so the paint hooks work from marker
// positions and channel data that match the current trace.
void CGraphWndCfx::RefreshChart()
{
    AfterUpdate();
    chart_->refresh();
}

void CGraphWndCfx::SetConstantLine(double value, const std::wstring& label)
{
    ChartModel& m = chart_->model();
    if (m.lineCount() < 1)
        return;
    ConstantLine line = m.line(0);
    line.position = value;
    line.label = label;
    m.setLine(0, line);
}

// The resolution bandwidth setting doubles as the distance between neighbouring points; RowX, key
// steps and the export all rely on this.
double CGraphWndCfx::XStep() const { return static_cast<double>(GetSettings().GetRBW()); }

// With bin centres, X is the middle of the k-th of m equal parts of the span: span 1,000,000, m
// 100 and start 0 give 5,000 for k = 0 and 995,000 for k = 99. Otherwise point 0 lies exactly on
// the start and the rest follow at XStep.
double CGraphWndCfx::RowX(int row, int k) const
{
    const Sweep* s = RowSweep(row);
    if (BinCentres()) {
        // The row's own sample count is preferred. The fallback is held at 1 or more, so the
        // division below cannot be by zero.
        const double m = s && s->getCount() > 0 ? s->getCount() : std::max(1, GetSettings().GetMaxTracePointCount());
        return (k + 0.5) * static_cast<double>(GetSettings().GetFreqSpan()) / m + GetStartX();
    }
    return k * XStep() + GetStartX();
}

// A running timer is left alone, so a changed interval takes effect only after StopUpdateTimer and
// a new start.
void CGraphWndCfx::StartUpdateTimer()
{
    if (!updateTimer_.isActive())
        updateTimer_.start(GetSettings().GetUpdateIntervalMs());
}

void CGraphWndCfx::StopUpdateTimer() { updateTimer_.stop(); }

void CGraphWndCfx::UpdateChart()
{
    CGraphSettings& s = GetSettings();
    ChartFiller::Input in;
    for (int row = 0; row < std::max(1, static_cast<int>(s.GetTraceCount())); ++row)
        in.rows.push_back(RowSweep(row));
    in.points = s.GetMaxTracePointCount();
    in.start = GetStartX();
    in.step = XStep();
    in.binCentres = BinCentres();
    in.span = static_cast<double>(s.GetFreqSpan());
    // The level limits are read back from the model's axis, so UpdateYAxis must already have run
    // for the current scale.
    in.yMin = chart_->model().axis(AxisId::Value).minimum();
    in.yMax = chart_->model().axis(AxisId::Value).maximum();
    // Fill returns the rows to look at for markers. Creating them here lets the AfterUpdate below
    // snap a new marker in the same tick.
    for (int row : ChartFiller::Fill(chart_->model(), in))
        UpdateMarkers(row);
    AfterUpdate();
}

// The tip comes last, so its text is asked for again after new data even when the mouse has not
// moved.
void CGraphWndCfx::OnUpdateTimer()
{
    UpdateChart();
    AfterUpdateTick();
    UpdateToolTipAtCursor();
}

// Setting always bypasses just the hover setting; tipsActive_ and a visible chart are still
// required. A cursor outside the chart yields empty text, which hides the tip.
void CGraphWndCfx::UpdateToolTipAtCursor(bool always)
{
    if ((!always && !GetSettings().GetHoverToolTipOn()) || !tipsActive_ || !chart_->isVisible())
        return;
    const QPoint at = chart_->mapFromGlobal(QCursor::pos());
    // Nothing is drawn over a dialog or menu that is in front of the plot.
    const bool covered = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    const std::wstring text =
        !covered && chart_->rect().contains(at) ? GetToolTipText(at.x(), at.y()) : std::wstring();
    // Unchanged text ends here, so the timer does not show the same tip again on each tick and a
    // hidden tip is not hidden twice.
    if (text == lastTip_)
        return;
    lastTip_ = text;
    if (text.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(chart_->mapToGlobal(at), QString::fromStdWString(text), chart_);
}

// The marker trace must exist, be switched on and have points. Peak searches and mouse drags
// depend on this test, and MoveMarkerTo uses it to decide whether to redraw.
bool CGraphWndCfx::MarkerTraceReady() const
{
    const CGraphSettings& s = GetSettings();
    const CPlotTraceSettings* t = s.GetTraceSettings(s.GetMarkerTraceIndex());
    return t && t->IsOn() && t->GetPointCount() > 0;
}

// Safe to repeat, because a nonzero id means the marker exists. The 8 by 8 box starts at the
// origin and gets its real place in OnPrePaint.
void CGraphWndCfx::CreateMainMarker()
{
    if (mainMarker_ == 0)
        mainMarker_ = chart_->model().addAnnotation(
            Annotation{Annotation::Kind::Marker, {0, 0, 8, 8}, colourOf(GetMarker1Color()), L"", true});
}

// Symbol and label are separate annotations, each guarded by its own id. OnPrePaint moves the
// label relative to the symbol.
void CGraphWndCfx::CreateDeltaMarkers()
{
    ChartModel& m = chart_->model();
    if (deltaMarker_ == 0)
        deltaMarker_ = m.addAnnotation(
            Annotation{Annotation::Kind::Marker, {0, 0, 8, 8}, colourOf(GetMarker2Color()), L"", true});
    if (deltaLabel_ == 0)
        deltaLabel_ = m.addAnnotation(Annotation{Annotation::Kind::Text, {0, 0, 300, 25}, colourOf(GetMarker2Color()),
                                                 LoadResString(ids::kDeltaLabel), true});
}

// Takes the id by reference and zeroes it, so the owning field cannot keep a handle to a removed
// annotation and a second call does nothing.
void CGraphWndCfx::RemoveMarker(int& id)
{
    if (id != 0)
        chart_->model().removeAnnotation(id);
    id = 0;
}

// Kind 1 removes the main marker, 2 the delta marker with its label, and -1 both. The result
// counts markers, not annotations: -1 with both present returns 2, and 0 means there was nothing
// to remove.
int CGraphWndCfx::CancelMarkerTracking(int kind)
{
    int removed = 0;
    if ((kind == 1 || kind == -1) && mainMarker_ != 0) {
        RemoveMarker(mainMarker_);
        SetItemText(item::kMarker1X, LoadResString(ids::kNone));
        SetItemText(item::kMarker1Y, L"");
        ++removed;
    }
    if ((kind == 2 || kind == -1) && deltaMarker_ != 0) {
        RemoveMarker(deltaMarker_);
        RemoveMarker(deltaLabel_);
        SetItemText(item::kMarker2X, LoadResString(ids::kNone));
        SetItemText(item::kMarker2Y, L"");
        ++removed;
    }
    return removed;
}

// Acts only for the row the markers belong to. The main marker is made for any marker type, the
// delta pair only for type 1; positions are left to SnapMarkers and OnPrePaint.
void CGraphWndCfx::UpdateMarkers(int row)
{
    const CGraphSettings& s = GetSettings();
    if (!s.GetMarkerOn() || row != s.GetMarkerTraceIndex())
        return;
    CreateMainMarker();
    if (s.GetMarkerType() == 1 && deltaMarker_ == 0)
        CreateDeltaMarkers();
}

// Searches the X values in the chart model, but takes the level from the sweep when there is one
// and from the plotted value otherwise. True means a point was found, not that it has a level: an
// unusable level comes back as kNoPoint, so callers must test for it.
bool CGraphWndCfx::FindNearestPoint(double x, int series, int& index, double& px, double& level) const
{
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(series);
    const ChartModel& m = chart_->model();
    if (!t || !t->IsOn() || !m.isSeriesVisible(series) || m.pointCount() == 0)
        return false;
    index = PeakSearch::FindNearestPoint(m.pointCount(), [&](int k) { return m.xValue(series, k); }, x);
    px = m.xValue(series, index);
    const Sweep* sweep = RowSweep(series);
    level = sweep ? sweep->valueAt(static_cast<std::uint32_t>(index)) : m.value(series, index);
    if (!isLevel(level))
        level = kNoPoint;
    return true;
}

// Returns x unchanged when the trace is not ready or has no point to start from, which is why the
// callers compare the result with x before moving anything.
double CGraphWndCfx::FindPeak(double x, bool towardsLower, bool jumpToEnd, bool byLevel)
{
    const CGraphSettings& s = GetSettings();
    const int trace = s.GetMarkerTraceIndex();
    int index = 0;
    double px = 0, level = 0;
    if (!MarkerTraceReady() || !FindNearestPoint(x, trace, index, px, level))
        return x;
    // The peak list is built on the first search and reused while Built() holds, so repeated
    // searches step through one fixed list even if the trace has been refilled. Anything that
    // needs fresh peaks must call Forget first.
    if (!peaks_.Built()) {
        const ChartModel& m = chart_->model();
        const Sweep* sweep = RowSweep(trace);
        // The smaller of both counts is used, so neither the model nor the sweep is read past its
        // end.
        const int count = sweep ? std::min<int>(m.pointCount(), static_cast<int>(sweep->getCount())) : m.pointCount();
        peaks_.Build(
            count,
            [&](int i) { return sweep ? static_cast<double>(sweep->valueAt(static_cast<std::uint32_t>(i))) : m.value(trace, i); },
            [&](int i) { return m.xValue(trace, i); }, static_cast<double>(s.GetPeakThreshold()));
    }
    return peaks_.FindPeak(level, px, towardsLower, jumpToEnd, byLevel);
}

// Any nonzero marker type moves the second marker's stored value, type 0 the main one. The value
// is stored even if the trace is not ready; only the redraw is skipped. std::clamp requires the
// start X not to exceed the stop X.
void CGraphWndCfx::MoveMarkerTo(double x)
{
    CGraphSettings& s = GetSettings();
    x = std::clamp(x, GetStartX(), GetStopX());
    if (s.GetMarkerType() != 0)
        s.SetMarkerRValue(static_cast<std::int64_t>(x));
    else
        s.SetMarkerValue(static_cast<std::int64_t>(x));
    RefreshPanelItem(291);
    if (MarkerTraceReady() && s.GetMarkerOn())
        RefreshChart();
}

// A jump searches for a peak by X, while a plain step moves by one XStep: from 100,000 with a step
// of 10,000 towards lower, the target is 90,000. The refresh in MoveMarkerTo then snaps the marker
// to the nearest point.
void CGraphWndCfx::MoveMarkerByKey(bool jump, bool towardsLower)
{
    const CGraphSettings& s = GetSettings();
    if (s.GetTraceCount() == 0)
        return;
    const double x = static_cast<double>(s.GetMarkerType() != 0 ? s.GetMarkerRValue() : s.GetMarkerValue());
    const double nx = jump ? FindPeak(x, towardsLower, false, false) : x + (towardsLower ? -XStep() : XStep());
    if (nx != x)
        MoveMarkerTo(nx);
}

// Searches the peaks by level instead of X; jump goes to the end of that order rather than to the
// next peak.
void CGraphWndCfx::MoveMarkerByLevel(bool towardsLower, bool jump)
{
    const CGraphSettings& s = GetSettings();
    const double x = static_cast<double>(s.GetMarkerType() != 0 ? s.GetMarkerRValue() : s.GetMarkerValue());
    const double nx = FindPeak(x, towardsLower, jump, true);
    if (nx != x)
        MoveMarkerTo(nx);
}

std::wstring CGraphWndCfx::FormatMarkerX(double x) const { return MarkerTexts::MarkerX(x); }
std::wstring CGraphWndCfx::FormatMarkerY(double level) const { return MarkerTexts::MarkerLevel(level); }
std::wstring CGraphWndCfx::FormatDeltaX(double dx) const { return MarkerTexts::DeltaX(dx); }
std::wstring CGraphWndCfx::FormatDeltaY(double dlevel) const { return MarkerTexts::DeltaLevel(dlevel); }

// Moves the stored marker values onto real trace points and rewrites the panel texts. With points
// at 10,000 and 20,000, a marker set to 12,400 ends at 10,000. The main marker goes first because
// the delta texts are computed from its X and level.
void CGraphWndCfx::SnapMarkers()
{
    CGraphSettings& s = GetSettings();
    const int trace = s.GetMarkerTraceIndex();
    // The point of the marker trace nearest x; false when there is none to mark.
    auto nearest = [&](double x, double& px, double& level) {
        int index = 0;
        return FindNearestPoint(x, trace, index, px, level) && !isNoPoint(px);
    };
    double mainX = 0, mainLevel = kNoPoint;
    if (mainMarker_ != 0 && nearest(static_cast<double>(s.GetMarkerValue()), mainX, mainLevel)) {
        SetItemText(item::kMarker1X, FormatMarkerX(mainX));
        SetItemText(item::kMarker1Y, isNoPoint(mainLevel) ? L"" : FormatMarkerY(mainLevel));
        // X is cut to a whole number before comparing, just as it is when stored. A marker already
        // on its point therefore causes no panel refresh on each update.
        if (static_cast<std::int64_t>(mainX) != s.GetMarkerValue()) {
            s.SetMarkerValue(static_cast<std::int64_t>(mainX));
            RefreshPanelItem(291);
        }
    }
    double deltaX = 0, deltaLevel = kNoPoint;
    if (deltaMarker_ != 0 && nearest(static_cast<double>(s.GetMarkerRValue()), deltaX, deltaLevel)) {
        // Differences are main minus delta: main at -40 and delta at -60 show 20. If the main
        // point has no level, the delta marker's own level is shown instead.
        SetItemText(item::kMarker2X, FormatDeltaX(mainX - deltaX));
        if (isNoPoint(deltaLevel))
            SetItemText(item::kMarker2Y, L"");
        else if (isNoPoint(mainLevel))
            SetItemText(item::kMarker2Y, FormatDeltaY(deltaLevel));
        else
            SetItemText(item::kMarker2Y, FormatDeltaY(mainLevel - deltaLevel));
        if (static_cast<std::int64_t>(deltaX) != s.GetMarkerRValue()) {
            s.SetMarkerRValue(static_cast<std::int64_t>(deltaX));
            RefreshPanelItem(291);
        }
    }
}

void CGraphWndCfx::OnPrePaint()
{
    if (chart_->isPrinting())
        return; // the markers stand where the screen put them
    const CGraphSettings& s = GetSettings();
    ChartModel& m = chart_->model();
    const int trace = s.GetMarkerTraceIndex();
    // Keeps the symbol's centre at least 8 pixels above the bottom edge: in a chart 200 high the
    // centre stops at 192, so the box covers 188 to 196.
    const int floorY = chart_->height() - 8;
    // Puts a symbol on the point nearest x, for the size being painted; false when there is none.
    auto place = [&](int id, double x) {
        int index = 0;
        double px = 0, level = 0;
        if (!FindNearestPoint(x, trace, index, px, level))
            return false;
        QPoint p;
        // The plotted value is used here, not the sweep's level, so the symbol sits on the drawn
        // line. A point without a value is marked at the bottom of the level axis.
        const double y = m.value(trace, index);
        if (!chart_->valueToPixel(px, isNoPoint(y) ? m.axis(AxisId::Value).minimum() : y, p))
            return false;
        // Subtracting 4 centres the 8 by 8 box on the point.
        m.moveAnnotation(id, p.x() - 4, std::min(p.y(), floorY) - 4);
        return true;
    };
    if (mainMarker_ != 0)
        place(mainMarker_, static_cast<double>(s.GetMarkerValue()));
    // The label moves only if the symbol could be placed, because its position is taken from the
    // symbol's new rectangle.
    if (deltaMarker_ != 0 && place(deltaMarker_, static_cast<double>(s.GetMarkerRValue()))) {
        const Annotation* symbol = m.annotation(deltaMarker_);
        const double left = symbol->rect.left - 5;
        // The label normally goes above the symbol and drops below it near the top edge: a symbol
        // top of 100 puts it at 78, a top of 20 at 32.
        const double top = symbol->rect.top < 27 ? symbol->rect.top + 4 + 8 : symbol->rect.top - 22;
        m.moveAnnotation(deltaLabel_, left, top);
    }
}

void CGraphWndCfx::UpdateOverlay()
{
    const CGraphSettings& s = GetSettings();
    if (!ChannelOverlay::Shown(s.GetChannelIdentifierOn(), static_cast<double>(s.GetFreqSpan())))
        return;
    // The channels must be set before the powers are computed, since ComputeChannelPowers reads
    // them back from overlay_. Without band data the channel list becomes empty.
    const GraphBands* bands = Env().Bands();
    overlay_.SetChannels(bands ? bands->FindChannelSet(s.GetChannelIdentifier()) : std::vector<GraphChannel>{});
    overlay_.SetPowers(ComputeChannelPowers());
}

void CGraphWndCfx::AfterUpdate()
{
    SnapMarkers();
    UpdateOverlay();
}

// Returns an empty list when no power trace is chosen, the identifiers are off or the row has no
// sweep; the export takes that as a sign to leave out its power section. The row is checked for a
// negative value before RowSweep is asked.
std::vector<double> CGraphWndCfx::ComputeChannelPowers() const
{
    const CGraphSettings& s = GetSettings();
    const int row = s.GetChannelPowerTraceIndex();
    const Sweep* sweep = row >= 0 ? RowSweep(row) : nullptr;
    if (!s.HasChannelPowerTrace() || !s.GetChannelIdentifierOn() || !sweep)
        return {};
    const int points = std::min<int>(s.GetMaxTracePointCount(), static_cast<int>(sweep->getCount()));
    return ChannelPower::Compute(
        overlay_.Channels(), points, [&](int i) { return RowX(row, i); },
        [&](int i) { return static_cast<double>(sweep->valueAt(static_cast<std::uint32_t>(i))); });
}

void CGraphWndCfx::OnPostPaint(QPainter& p)
{
    const CGraphSettings& s = GetSettings();
    if (!ChannelOverlay::Shown(s.GetChannelIdentifierOn(), static_cast<double>(s.GetFreqSpan())))
        return;
    // The power trace index can be negative, so it is raised to 0 before the colour lookup.
    const ChannelOverlay::Colours colours{Env().AdjustPlotColor(0xFF8000), Env().AdjustPlotColor(0x80FF80),
                                          GetTraceColor(std::max(0, static_cast<int>(s.GetChannelPowerTraceIndex())))};
    const ChartModel& m = chart_->model();
    // The callback needs only the horizontal pixel; the axis minimum is passed because
    // valueToPixel takes a pair of values.
    overlay_.Draw(p, chart_->plotArea(), m.axis(AxisId::X).minimum(), m.axis(AxisId::X).maximum(),
                  [this](double hz, int& px) {
                      QPoint q;
                      const bool ok = chart_->valueToPixel(hz, chart_->model().axis(AxisId::Value).minimum(), q);
                      px = q.x();
                      return ok;
                  },
                  colours);
}

bool CGraphWndCfx::GetChannelAt(const QPoint& globalPoint, GraphChannel& out)
{
    const QPoint p = chart_->mapFromGlobal(globalPoint);
    return chart_->rect().contains(p) && GetChannelAtPoint(p.x(), p.y(), out);
}

// The lookup uses X alone, but the pixel must still convert to chart values. The channel found has
// to contain that X, so a position in a gap between channels gives false; out counts only when the
// result is true.
bool CGraphWndCfx::GetChannelAtPoint(int x, int y, GraphChannel& out)
{
    double fx = 0, fy = 0;
    if (!chart_->pixelToValue(x, y, fx, fy))
        return false;
    const GraphBands* bands = Env().Bands();
    return bands && bands->FindChannelAt(fx, out) && out.contains(fx);
}

// Settles what is dragged for the whole press: a draggable line wins over the markers, and the
// delta marker wins over the main one when both are within reach.
void CGraphWndCfx::OnMouseDown(int x, int y)
{
    buttonDown_ = true;
    // Marker drags ignore this many moves first, so a small shake during a click does not shift a
    // marker.
    skipMoves_ = 5;
    dragMode_ = 0;
    double fx = 0, fy = 0;
    lineDrag_ = interactive_ && chart_->pixelToValue(x, y, fx, fy) && GetDragCursor(fx, fy);
    if (lineDrag_)
        return;
    const CGraphSettings& s = GetSettings();
    if (!s.GetMarkerOn() || !MarkerTraceReady() || !IsSeriesVisible(s.GetMarkerTraceIndex()))
        return;
    // Compares the horizontal distance to the symbol's centre and ignores height: a symbol with
    // left edge 100 is caught from x = 100 to 108.
    auto near = [&](int id) {
        const Annotation* a = id ? chart_->model().annotation(id) : nullptr;
        return a && std::abs(x - (a->rect.left + 4)) <= 4;
    };
    if (near(deltaMarker_))
        dragMode_ = 2;
    else if (near(mainMarker_))
        dragMode_ = 1;
}

void CGraphWndCfx::OnMouseMove(int x, int y)
{
    double vx = 0, vy = 0;
    const bool inside = chart_->pixelToValue(x, y, vx, vy);
    // A line drag takes over all moves until release. Positions outside the plot are skipped, so
    // OnDragTo receives only values that could be converted.
    if (lineDrag_) {
        if (buttonDown_ && inside)
            OnDragTo(vx, vy);
        return;
    }
    if (!buttonDown_) {
        if (inside && GetDragCursor(vx, vy))
            chart_->setCursor(Qt::SizeVerCursor);
        else
            chart_->unsetCursor();
        UpdateToolTipAtCursor(TipsFollowMouse());
    }
    if (!buttonDown_ || dragMode_ == 0 || !interactive_)
        return;
    if (skipMoves_ > 0) {
        --skipMoves_;
        return;
    }
    double fx = 0, fy = 0;
    if (!chart_->pixelToValue(x, y, fx, fy))
        return;
    CGraphSettings& s = GetSettings();
    const auto v = static_cast<std::int64_t>(std::clamp(fx, GetStartX(), GetStopX()));
    if (dragMode_ == 1)
        s.SetMarkerValue(v);
    else
        s.SetMarkerRValue(v);
    // Dragging the main marker while a delta marker exists skips this panel refresh. SnapMarkers,
    // run by RefreshChart, still refreshes the panel if snapping changes the stored value.
    if (!(dragMode_ == 1 && deltaMarker_ != 0))
        RefreshPanelItem(291);
    RefreshChart();
}

void CGraphWndCfx::OnMouseUp(int, int)
{
    buttonDown_ = false;
    dragMode_ = 0;
    // The flag is cleared before OnDragEnd, so code run from there already sees the drag as
    // finished.
    if (lineDrag_) {
        lineDrag_ = false;
        OnDragEnd();
    }
}

// Left and Right step by one XStep, or from peak to peak with Ctrl. Up and Down go through the
// peaks by level, and Ctrl jumps to the end of that order. Other keys, and all keys when
// interactive_ is off, go to the base class.
void CGraphWndCfx::keyPressEvent(QKeyEvent* e)
{
    if (!interactive_) {
        CGraphWnd::keyPressEvent(e);
        return;
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left: MoveMarkerByKey(ctrl, true); break;
    case Qt::Key_Right: MoveMarkerByKey(ctrl, false); break;
    case Qt::Key_Up: MoveMarkerByLevel(false, ctrl); break;
    case Qt::Key_Down: MoveMarkerByLevel(true, ctrl); break;
    default: CGraphWnd::keyPressEvent(e); return;
    }
}

// Rows without a sweep, or whose sweep yields no extent, are left out, so they do not influence
// the automatic scale.
std::vector<SweepExtent> CGraphWndCfx::ShownExtents() const
{
    std::vector<SweepExtent> extents;
    for (int row = 0; row < GetSettings().GetTraceCount(); ++row)
        if (const Sweep* sweep = RowSweep(row))
            if (const auto e = PlotScale::ExtentOf(*sweep))
                extents.push_back(*e);
    return extents;
}

// True means the scale really changed. With no trace on, or when the computed reference level and
// scale equal the current ones, it returns false before touching settings, labels or axis.
bool CGraphWndCfx::AutoScale()
{
    CGraphSettings& s = GetSettings();
    if (s.CountTracesOn() == 0)
        return false;
    const LevelScale scale = PlotScale::AutoScaleLevels(ShownExtents(), GetLowestLevel(), GetHighestLevel());
    if (scale.refLevel == s.GetRefLevel() && scale.vScale == s.GetVScale())
        return false;
    s.SetRefLevel(scale.refLevel);
    s.SetVScale(scale.vScale);
    RefreshPanelItem(208);
    UpdateLabels();
    UpdateAxisLabels();
    UpdateYAxis();
    return true;
}

// Uses the same row test as WriteExportData, so true means the export will have at least one trace
// column.
bool CGraphWndCfx::HasExportData() const
{
    for (int row = 0; row < GetSettings().GetTraceCount(); ++row)
        if (const Sweep* s = RowSweep(row); s && s->getCount() > 0)
            return true;
    return false;
}

void CGraphWndCfx::WriteChannelPowerAsText(std::wstring& sink) const
{
    const CGraphSettings& s = GetSettings();
    const std::wstring traceWord = LoadResString(ids::kTraceWord);
    const std::vector<double>& powers = overlay_.Powers();
    const std::vector<GraphChannel>& channels = overlay_.Channels();
    if (!powers.empty()) {
        sink += LoadResString(ids::kChannelPowerHeader) +
                FormatWide(L",%ls %d\n", traceWord.c_str(), static_cast<int>(s.GetChannelPowerTraceIndex()) + 1);
        // Stops at the shorter of the two lists, so a difference in length cannot read past
        // either. The cast drops the fraction: -47.9 is written as -47.
        for (std::size_t i = 0; i < channels.size() && i < powers.size(); ++i)
            sink += FormatWide(L"%ls,%ls\n", channels[i].name.c_str(),
                               FormatResourceString(ids::kLevelDbm, static_cast<int>(powers[i])).c_str());
        sink += L"\n";
    }
}

void CGraphWndCfx::WriteExportData(std::wstring& sink) const
{
    const CGraphSettings& s = GetSettings();
    const std::wstring traceWord = LoadResString(ids::kTraceWord);
    WriteChannelPowerAsText(sink);
    std::vector<int> rows;
    // Collects the rows that have samples; the loops below rely on this and use the sweep without
    // a null test. Trace numbers are written from 1, so row 0 becomes trace 1.
    for (int row = 0; row < s.GetTraceCount(); ++row)
        if (const Sweep* sw = RowSweep(row); sw && sw->getCount() > 0)
            rows.push_back(row);
    if (rows.empty())
        return;
    sink += GetExportXHeader();
    const std::wstring unit = GetExportValueUnit();
    for (int row : rows)
        sink += FormatWide(L",%ls %d %ls", traceWord.c_str(), row + 1, unit.c_str());
    sink += L"\n";
    for (int k = 0; k < s.GetMaxTracePointCount(); ++k) {
        // X is divided by 1,000,000: a start of 100,000,000 with a step of 25,000 gives 100.05 for
        // k = 2.
        sink += FormatWide(L"%0.2f", (k * XStep() + GetStartX()) / 1000000.0);
        for (int row : rows)
            if (const Sweep* sw = RowSweep(row); static_cast<int>(sw->getCount()) > k)
                sink += FormatWide(L",%0.1f", static_cast<double>(sw->valueAt(static_cast<std::uint32_t>(k))));
        sink += L"\n";
    }
}

// run_ sees each command first, and a result from it ends the call. Below, cases that return are
// finished here, while those that break also pass the command on to the base class.
int CGraphWndCfx::ExecuteCommand(int command, int row)
{
    if (const std::optional<int> done = run_.Execute(command, row, runActions_))
        return *done;
    switch (command) {
    case cmd::kAutoScale:
        AutoScale();
        return 1;
    case cmd::kRangeLabels:
        UpdateLabels();
        [[fallthrough]];
    case cmd::kScaleChanged:
        UpdateAxisLabels();
        UpdateYAxis();
        // A paused run is restarted through this same method, so the restart passes through run_
        // first and its result becomes the result of the scale command.
        return Run().paused ? ExecuteCommand(cmd::kRestartAll, 0) : 1;
    case cmd::kChannelIdChanged:
    case cmd::kChannelIdOn:
    case cmd::kChannelIdOff:
        RefreshChart();
        return 1;
    case cmd::kHighestPeak: MoveMarkerByLevel(false, true); break;
    case cmd::kHigherPeak: MoveMarkerByLevel(false, false); break;
    case cmd::kLowerPeak: MoveMarkerByLevel(true, false); break;
    case cmd::kLeftPeak: MoveMarkerByKey(true, true); break;
    case cmd::kRightPeak: MoveMarkerByKey(true, false); break;
    case cmd::kTipsOn: OnTipsSwitched(true); break;
    case cmd::kTipsOff: OnTipsSwitched(false); break;
    case cmd::kForgetPeaks: peaks_.Forget(); break;
    default: break;
    }
    return CGraphWnd::ExecuteCommand(command, row);
}

// These methods forward to the window w_, so run_ can drive traces, timer and markers without
// knowing the window class.
CGraphSettings& CGraphWndCfx::RunActions::Settings() { return w_.GetSettings(); }
bool CGraphWndCfx::RunActions::TimerDriven() const { return !w_.dataDriven_; }
bool CGraphWndCfx::RunActions::RestartLocked() const { return w_.restartLock_; }
std::uint32_t CGraphWndCfx::RunActions::CurrentTime() const { return w_.Env().CurrentTime(); }
// Re-enters ExecuteCommand and so run_.Execute while an outer command may still be running; run
// state has to be consistent before this is called.
int CGraphWndCfx::RunActions::RestartAll() { return w_.ExecuteCommand(cmd::kRestartAll, 0); }
int CGraphWndCfx::RunActions::OpenTrace(int row) { return w_.OpenTrace(row); }
int CGraphWndCfx::RunActions::CloseTrace(int row) { return w_.CloseTrace(row); }
void CGraphWndCfx::RunActions::SetTraceStatus(int row, int status) { w_.SetTraceStatus(row, status); }
void CGraphWndCfx::RunActions::OpenBuffers() { w_.OpenBuffers(); }
void CGraphWndCfx::RunActions::CloseBuffers() { w_.CloseBuffers(); }
void CGraphWndCfx::RunActions::DropRowData(int row) { w_.DropRowData(row); }
void CGraphWndCfx::RunActions::ShowSeries(int row, bool show) { w_.ShowSeries(row, show); }
void CGraphWndCfx::RunActions::ClearSeries(int row) { w_.ClearSeries(row); }
void CGraphWndCfx::RunActions::StartUpdates() { w_.StartUpdateTimer(); }
void CGraphWndCfx::RunActions::StopUpdates() { w_.StopUpdateTimer(); }
bool CGraphWndCfx::RunActions::UpdatesRunning() const { return w_.updateTimer_.isActive(); }
// Performs a whole timer tick, including AfterUpdateTick and the tool tip, not just the chart
// fill.
void CGraphWndCfx::RunActions::UpdateNow() { w_.OnUpdateTimer(); }
void CGraphWndCfx::RunActions::UpdateLabels() { w_.UpdateLabels(); }
void CGraphWndCfx::RunActions::UpdateXAxis() { w_.UpdateXAxis(); }
void CGraphWndCfx::RunActions::UpdateBottomLabels() { w_.UpdateBottomLabels(); }
bool CGraphWndCfx::RunActions::MarkerTraceReady() const { return w_.MarkerTraceReady(); }
void CGraphWndCfx::RunActions::CreateMainMarker() { w_.CreateMainMarker(); }
void CGraphWndCfx::RunActions::CreateDeltaMarkers() { w_.CreateDeltaMarkers(); }
int CGraphWndCfx::RunActions::CancelMarkerTracking(int kind) { return w_.CancelMarkerTracking(kind); }
void CGraphWndCfx::RunActions::SetMarkerMode(int mode) { w_.SetMarkerMode(mode); }
void CGraphWndCfx::RunActions::RefreshChart() { w_.RefreshChart(); }

} // namespace plots
