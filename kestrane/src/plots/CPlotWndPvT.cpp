/*
 * Draws one power-against-time trace from a single library stream. OpenTrace sizes the request by
 * the chart's width, and the first UpdateTrace copies what was really opened back into the
 * settings before any sweep is drawn. Later updates fill the chart, renew the trigger marker and
 * keep the newest sweep for export; AfterPrePaint then moves the marker to its sample. The row
 * callback also records that this window is included in the environment's stream count, so closing
 * and destruction lower the count only while it is set.
 */
#include "kestrane/src/plots/CPlotWndPvT.h"

#include "kestrane/src/plots/CPlotControlPvT.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/ChartFiller.h"
#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/PvtControlRules.h"
#include "kestrane/src/plots/PvtPlotRequest.h"

#include <algorithm>
#include <cstdlib>

using namespace platform::chart;

namespace plots {
namespace {

// The library marks a sample it has no value for with 255 dBm or more.
constexpr double kMissingSample = 255.0;

} // namespace

CPlotWndPvT::CPlotWndPvT(GraphEnvironment& env, QWidget* parent)
    : CPlotWndCfx(env, std::make_unique<CPlotSettingsPvT>(GraphSettingsContext{env.Bands(), {}}), parent)
{
    dataDriven_ = true;
}

CPlotWndPvT::~CPlotWndPvT()
{
    if (stream_)
        stream_->close();
    stream_.reset();
    // The callback is set together with the count in OpenTrace and cleared in CloseTrace, so a
    // window whose trace was already closed does not lower the count again.
    if (rowCallbacks_[0])
        Env().AddStreamCount(kGraphKind, -1);
    rowCallbacks_[0].reset();
}

std::wstring CPlotWndPvT::GetTitle() const { return LoadResString(ids::kPvtTitle); }

std::wstring CPlotWndPvT::GetTraceName(int) const { return TriggerTypeText(PvtSettings().GetTriggerType()); }

std::wstring CPlotWndPvT::GetRbwText() const { return FormatEngineering(PvtSettings().GetResolutionHz()); }

std::wstring CPlotWndPvT::GetSpanCaption() const { return LoadResString(ids::kSweepTimeCaption); }

std::wstring CPlotWndPvT::GetSpanText() const { return FormatDuration(PvtSettings().GetSweepTime(), -1); }

std::wstring CPlotWndPvT::GetExportXHeader() const { return LoadResString(ids::kTimeHeader); }

double CPlotWndPvT::GetStartX() const { return static_cast<double>(PvtControlRules::AxisStart(PvtSettings())); }

double CPlotWndPvT::GetStopX() const { return static_cast<double>(PvtControlRules::AxisStop(PvtSettings())); }

std::wstring CPlotWndPvT::GetStartText() const
{
    return FormatResourceString(ids::kStartText, FormatDuration(GetStartX(), 3).c_str());
}

std::wstring CPlotWndPvT::GetStopText() const
{
    return FormatResourceString(ids::kStopText, FormatDuration(GetStopX(), 3).c_str());
}

std::wstring CPlotWndPvT::FormatMarkerX(double x) const
{
    return FormatResourceString(ids::kMarkerX, FormatDuration(x, -1).c_str());
}

std::wstring CPlotWndPvT::FormatDeltaX(double dx) const
{
    return FormatResourceString(ids::kDeltaX, FormatDuration(dx, -1).c_str());
}

std::uint32_t CPlotWndPvT::GetStreamEndText() const { return ids::kPvtStreamLimit; }

void CPlotWndPvT::PlaceTriggerLine()
{
    CPlotWndCfx::PlaceTriggerLine(PvtSettings().GetTriggerType(), PvtSettings().GetTriggerValue());
}

void CPlotWndPvT::ConfigureChart()
{
    CPlotWndCfx::ConfigureChart();
    // The filter lets eventFilter see the chart's first real resize, which may change the number
    // of points to ask for.
    Chart().installEventFilter(this);
    ApplyColors();
    PlaceTriggerLine();
}

void CPlotWndPvT::ApplyColors()
{
    CPlotWndCfx::ApplyColors();
    ColourTriggerLine();
    if (triggerMarker_ != 0)
        if (const Annotation* a = Chart().model().annotation(triggerMarker_)) {
            // Annotations are changed by copy and written back under the same id, so the marker
            // keeps its place and text.
            Annotation recoloured = *a;
            recoloured.colour = Colour::fromColorRef(GetPlotTextColor());
            Chart().model().setAnnotation(triggerMarker_, recoloured);
        }
}

int CPlotWndPvT::ExecuteCommand(int command, int param)
{
    switch (command) {
    case cmd::kScaleChanged:
        ExecuteCommand(cmd::kRestartRow, 0);
        return CPlotWndCfx::ExecuteCommand(command, param);
    case cmd::kRearm:
        // Rearming resumes the existing stream instead of asking for a new one, so the opened
        // request and the configured state stay valid.
        if (stream_)
            stream_->resume();
        PvtSettings().SetTriggerState(1);
        RefreshPanelItem(215);
        SetTraceStatus(0, 9);
        return 1;
    case cmd::kTriggerLevel:
    case cmd::kTriggerType:
        PlaceTriggerLine();
        return CPlotWndCfx::ExecuteCommand(cmd::kRestartRow, 0);
    default: return CPlotWndCfx::ExecuteCommand(command, 0);
    }
}

int CPlotWndPvT::OpenTrace(int row)
{
    // This plot has a single trace, so other rows are refused before any state changes.
    if (row != 0)
        return 3;
    if (stream_)
        CloseTrace(0);
    CPlotSettingsPvT& s = PvtSettings();
    const std::int32_t points = PvtPlotRequest::PointsFor(Chart().width(), Chart().plotPart(0), Chart().plotPart(1));
    // A window opened before its layout ran has the chart's default width, not its own.
    awaitingWidth_ = !Chart().testAttribute(Qt::WA_Resized);
    // Remembered so that eventFilter can tell whether the final width really calls for another
    // request.
    askedPoints_ = points;
    if (CPlotTraceSettings* t = s.GetTraceSettings(0))
        t->SetPointCount(points);
    const GraphBands* bands = Env().Bands();
    const PvtPlotRequest request =
        PvtPlotRequest::Build(s, bands ? bands->GetBandRuntimeId(s.GetBandId()) : -1, points);
    // Each new stream may open with other values than the last, so the next update must adopt them
    // again.
    configured_ = false;
    auto callback = MakeRowCallback(0);
    // Callback and count are set before the stream is created and remain set if that fails.
    // CloseTrace undoes both by testing the callback, not the stream.
    rowCallbacks_[0] = callback;
    Env().AddStreamCount(kGraphKind, 1);
    stream_ = Env().CreatePvtPlotBuffer(request, callback);
    if (stream_)
        return 9;
    return Env().SessionState() == 3 ? 2 : 3;
}

bool CPlotWndPvT::eventFilter(QObject* watched, QEvent* e)
{
    // Only the first resize that gives the chart its own size counts, and only while a stream is
    // open. Clearing awaitingWidth_ then makes later resizes pass through without a restart.
    if (watched == &Chart() && e->type() == QEvent::Resize && awaitingWidth_ && stream_ &&
        Chart().testAttribute(Qt::WA_Resized)) {
        awaitingWidth_ = false;
        const std::int32_t points = PvtPlotRequest::PointsFor(Chart().width(), Chart().plotPart(0), Chart().plotPart(1));
        if (points != askedPoints_) {
            // The restart is queued because it closes and reopens the stream; this way it runs
            // after the resize event has been dealt with. If the point count is unchanged, the
            // running stream is kept.
            QMetaObject::invokeMethod(
                this, [this] { ExecuteCommand(cmd::kRestartRow, 0); }, Qt::QueuedConnection);
        }
    }
    return CPlotWndCfx::eventFilter(watched, e);
}

int CPlotWndPvT::UpdateTrace(int row)
{
    if (row != 0 || !stream_)
        return 1;
    CPlotSettingsPvT& s = PvtSettings();
    CPlotTraceSettings* t = s.GetTraceSettings(0);
    // Runs once for each opened stream, even if no sweep has arrived yet. It must come before the
    // drawing below, which takes start, step and trigger delay from these settings.
    if (!configured_) {
        // The plot shows what the library actually opened.
        const PvtPlotRequest opened = stream_->getRequest();
        // The request holds the centre in kHz and the settings take Hz: 2,450,000 becomes
        // 2,450,000,000. The span is passed back unchanged.
        s.SetCenterAndSpan(opened.centreKhz * 1000, s.GetFreqSpan());
        // Zero or negative values in the opened request are ignored here and below, so the
        // settings keep what they had.
        if (opened.sweepTime > 0)
            s.SetSweepTime(opened.sweepTime);
        if (t && opened.points > 0)
            t->SetPointCount(static_cast<std::int32_t>(opened.points));
        if (opened.rbwHz > 0)
            s.SetRBW(opened.rbwHz);
        s.SetMarkerValue(0);
        s.SetMarkerRValue(0);
        s.SetTriggerState(1);
        // The delay may reach half a sweep either way. With a sweep time of 10,000, a delay of
        // 5,000 stays and 6,000 is reset to 0; without a trigger it is reset in every case.
        if (s.GetTriggerType() == 0 || std::llabs(s.GetTriggerDelay()) > s.GetSweepTime() / 2)
            s.SetTriggerDelay(0);
        for (int item : {202, 207, 214, 291, 218, 215})
            RefreshPanelItem(item);
        UpdateXAxis();
        UpdateBottomLabels();
        UpdateLabels();
        configured_ = true;
    }
    auto fresh = std::make_unique<SoftSweep>();
    // The sweep is read into a fresh object, so sweep_ and the picture remain intact when nothing
    // has arrived.
    const int n = stream_->getCount() > 0 ? stream_->getLatestSweep(*fresh) : 0;
    if (n <= 0)
        return GetTraceStatus(0); // nothing new: the picture stays
    if (t)
        t->SetPointCount(n);
    ChartFiller::Input in;
    in.rows = {fresh.get()};
    in.points = n;
    in.start = GetStartX();
    // The sweep time is spread over the points received, not those asked for: 10,000 microseconds
    // over 500 points gives a step of 20. The early return above keeps n from being zero.
    in.step = static_cast<double>(s.GetSweepTime()) / n;
    in.yMin = Chart().model().axis(AxisId::Value).minimum();
    in.yMax = Chart().model().axis(AxisId::Value).maximum();
    // Values from this limit up are the library's missing samples and must not be drawn as levels.
    in.gapFrom = kMissingSample;
    ChartFiller::Fill(Chart().model(), in);

    int status = 1;
    if (s.GetTriggerType() == 1) {
        // A single trigger is done after one sweep, so its state changes here; a continuous
        // trigger leaves the state as it is.
        s.SetTriggerState(2);
        RefreshPanelItem(215);
    }
    if (s.GetTriggerType() == 1 || s.GetTriggerType() == 2) {
        status = s.GetTriggerType() == 1 ? 10 : 9;
        // The old marker goes first, because triggerMarker_ holds one id and overwriting it would
        // leave the earlier annotation in the chart. The new one starts at 0, 0 until
        // AfterPrePaint places it.
        RemoveTriggerMarker();
        triggerMarker_ = Chart().model().addAnnotation(Annotation{Annotation::Kind::Text, {0, 0, 36, 16},
            Colour::fromColorRef(GetPlotTextColor()), LoadResString(ids::kTriggerInstant), true});
        SetItemText(item::kSubtitle, FormatDateTime(static_cast<std::int32_t>(fresh->getTime())));
    } else {
        RemoveTriggerMarker();
    }
    UpdateMarkers(0);
    ShowSeries(0, true);
    // Ownership passes to sweep_ and the previous sweep is freed, so a pointer obtained from
    // RowSweep earlier must not be used after this.
    sweep_ = std::move(fresh);
    RefreshChart();
    return status;
}

int CPlotWndPvT::CloseTrace(int row)
{
    if (row != 0)
        return 0;
    if (stream_) {
        stream_->close();
        stream_.reset();
    }
    // Clearing the callback makes a second close harmless to the count, which drops once for each
    // open.
    if (rowCallbacks_[0]) {
        rowCallbacks_[0].reset();
        Env().AddStreamCount(kGraphKind, -1);
    }
    const CPlotTraceSettings* t = GetSettings().GetTraceSettings(0);
    // A paused plot that is still switched on keeps its last sweep, so it can be exported after
    // the stream has closed.
    if (!(IsPaused() && t && t->IsOn()))
        sweep_.reset();
    SetItemText(item::kSubtitle, L"");
    // The chart is redrawn only if a marker was really removed.
    if (triggerMarker_ != 0) {
        RemoveTriggerMarker();
        RefreshChart();
    }
    PvtSettings().SetTriggerState(3);
    RefreshPanelItem(215);
    return 0;
}

void CPlotWndPvT::RemoveTriggerMarker()
{
    if (triggerMarker_ != 0)
        Chart().model().removeAnnotation(triggerMarker_);
    // Zero means that no marker exists, and the other methods test for it before they use the id.
    triggerMarker_ = 0;
}

// Puts the marker at the trigger sample. Its pixel position depends on the chart's current size
// and axes, so it is worked out anew on each call instead of being stored.
void CPlotWndPvT::AfterPrePaint()
{
    const CPlotSettingsPvT& s = PvtSettings();
    const CPlotTraceSettings* t = s.GetTraceSettings(0);
    const ChartModel& m = Chart().model();
    // The smaller of the two counts is used, because the settings and the chart model can differ
    // and the index must exist in the model.
    const int n = std::min(t ? t->GetPointCount() : 0, m.pointCount());
    if (triggerMarker_ == 0 || !IsSeriesVisible(0) || n <= 0)
        return;
    const int index = PvtPlotRequest::TriggerPointIndex(n, s.GetTriggerDelay(), s.GetSweepTime());
    const double y = m.value(0, index);
    QPoint p;
    // A missing sample has no height of its own, so the marker then sits at the bottom of the
    // value axis.
    if (!Chart().valueToPixel(m.xValue(0, index), isNoPoint(y) ? m.axis(AxisId::Value).minimum() : y, p))
        return;
    // The marker is 36 wide, so 18 centres it: a point at x 100 gives left 82. Near the left edge
    // a fixed 8 is used.
    const int left = p.x() < 18 ? 8 : p.x() - 18;
    // Keeps the 16-high marker inside the bottom edge: in a chart 300 high, a point at y 298 is
    // taken as 292, and the marker covers 284 to 300.
    const int top = std::min(p.y(), Chart().height() - 8);
    Chart().model().moveAnnotation(triggerMarker_, left, top - 8);
}

bool CPlotWndPvT::FindNearestPoint(double x, int series, int& index, double& px, double& level) const
{
    if (!CPlotWndCfx::FindNearestPoint(x, series, index, px, level))
        return false;
    // The position found is still valid, so the result stays true and only the level is marked as
    // having no value.
    if (level >= kMissingSample)
        level = kNoPoint;
    return true;
}

bool CPlotWndPvT::GetDragCursor(double x, double y) const
{
    return NearTriggerLine(PvtSettings().GetTriggerType(), PvtSettings().GetTriggerValue(), x, y);
}

void CPlotWndPvT::OnDragTo(double, double y)
{
    // As long as the drag lasts, only the setting, the panel and the line change; the stream keeps
    // its old level until OnDragEnd restarts the row.
    PvtSettings().SetTriggerValue(static_cast<float>(y));
    RefreshPanelItem(217);
    PlaceTriggerLine();
}

// The library takes the new level only with a new request.
void CPlotWndPvT::OnDragEnd() { CPlotWndCfx::ExecuteCommand(cmd::kRestartRow, 0); }

const Sweep* CPlotWndPvT::RowSweep(int row) const { return row == 0 ? sweep_.get() : nullptr; }

void CPlotWndPvT::DropRowData(int row)
{
    if (row == 0)
        sweep_.reset();
}

void CPlotWndPvT::WriteLabelText(std::wstring& sink) const
{
    CPlotWndCfx::WriteLabelText(sink);
    WriteTriggerLabel(sink, PvtSettings().GetTriggerType(), PvtSettings().GetTriggerValue());
}

// A hidden trace counts as having nothing to export, even if its sweep is still held.
bool CPlotWndPvT::HasExportData() const { return IsSeriesVisible(0) && sweep_ && sweep_->getCount() > 0; }

void CPlotWndPvT::WriteExportData(std::wstring& sink) const
{
    if (!HasExportData())
        return;
    sink += GetExportXHeader() + L"," + GetExportValueUnit() + L"\n";
    const std::uint32_t n = sweep_->getCount();
    // HasExportData has already ruled out an empty sweep, so this cannot divide by zero.
    const double step = static_cast<double>(PvtSettings().GetSweepTime()) / n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = sweep_->valueAt(i);
        // Missing samples are left out, but the index still advances, so later rows keep their
        // true time. With a start of -5,000 and a step of 20, sample 3 is written as -4.940, in
        // milliseconds.
        if (v < kMissingSample)
            sink += FormatWide(L"%0.3f,%0.1f\n", (GetStartX() + i * step) / 1000.0, v);
    }
}

CGraphControl* CPlotWndPvT::CreateControlPanel() { return new CPlotControlPvT(*this); }

} // namespace plots
