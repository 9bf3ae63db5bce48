/*
 * Runs the streams behind the plot's rows and keeps the last processed sweep of each. Open starts
 * a stream, and Update is then called repeatedly to fetch sweeps, merge them with the shown one
 * and report a status. The rows share one settings object, so the window or trigger state written
 * for one row applies to them all.
 */
#include "kestrane/src/plots/PvfTraceSource.h"

#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/PvfTraceProcessor.h"

namespace plots {

PvfTraceSource::~PvfTraceSource()
{
    for (Row& r : rows_) {
        if (r.stream)
            r.stream->close();
        r.stream.reset();
        // The callback marks a counted row, so the view's count drops once for each row still
        // holding one.
        if (r.callback)
            host_.Env().AddStreamCount(graphKind_, -1);
        r.callback.reset();
    }
}

int PvfTraceSource::Open(int row)
{
    if (!Valid(row))
        return 3;
    Row& r = rows_[Index(row)];
    const GraphBands* bands = host_.Env().Bands();
    const PvfRequest request =
        PvfRequest::Build(settings_, bands ? bands->GetBandRuntimeId(settings_.GetBandId()) : -1);
    r.configured = false;
    r.callback = host_.RowCallback(row);
    // Counted before the stream is created, and still counted if creation fails; Close takes the
    // count back because the callback is set.
    host_.Env().AddStreamCount(graphKind_, 1);
    r.stream = host_.Env().CreatePvfPlotBuffer(request, r.callback);
    if (r.stream)
        return 9;
    return host_.Env().SessionState() == 3 ? 2 : 3;
}

void PvfTraceSource::TakeOpenedWindow(Row& r, int row)
{
    const PvfRequest opened = r.stream->getRequest();
    if (CPlotTraceSettings* t = settings_.GetTraceSettings(row))
        t->SetPointCount(opened.points);
    settings_.SetCenterAndSpan(opened.centreKhz * 1000, opened.spanKhz * 1000);
    // The RBW follows from the granted window: 20,000,000 Hz over 200 points gives 100,000 Hz. The
    // check avoids dividing by zero.
    if (opened.points > 0)
        settings_.SetRBW(settings_.GetFreqSpan() / opened.points);
    settings_.SetTriggerState(1);
    for (int item : {202, 214, 291, 215})
        host_.RefreshPanelItem(item);
    host_.WindowChanged();
    r.configured = true;
}

TraceUpdate PvfTraceSource::Update(int row)
{
    if (!IsOpen(row))
        return {};
    Row& r = rows_[Index(row)];
    // The plot shows the window the library actually opened.
    if (!r.configured)
        TakeOpenedWindow(r, row);
    if (r.stream->getCount() == 0)
        return {3};
    auto fresh = std::make_unique<SoftSweep>();
    if (r.stream->getLatestSweep(*fresh) <= 0)
        return {3};
    const CPlotTraceSettings* t = settings_.GetTraceSettings(row);
    // Must run before shown is replaced below, since it needs the previous sweep; without trace
    // settings the sweep stays as it came.
    PvfTraceProcessor::Apply(t ? t->GetTraceType() : 1, r.shown.get(), *fresh);
    TraceUpdate u{1, true, fresh->getTime()};
    const std::int32_t trigger = settings_.GetTriggerType();
    if (trigger == 1) {
        settings_.SetTriggerState(2);
        host_.RefreshPanelItem(215);
    }
    if (trigger == 1 || trigger == 2)
        u.status = trigger == 1 ? 10 : 9;
    r.shown = std::move(fresh);
    return u;
}

void PvfTraceSource::Close(int row, bool keepShown)
{
    if (!Valid(row))
        return;
    Row& r = rows_[Index(row)];
    if (r.stream) {
        r.stream->close();
        r.stream.reset();
    }
    if (r.callback) {
        r.callback.reset();
        host_.Env().AddStreamCount(graphKind_, -1);
    }
    // A kept sweep survives reopening the row, so averaging or max hold continues from it.
    if (!keepShown)
        r.shown.reset();
    settings_.SetTriggerState(3);
}

void PvfTraceSource::Drop(int row)
{
    // With nothing shown, the next sweep starts a new average or maximum, while the stream stays
    // open.
    if (Valid(row))
        rows_[Index(row)].shown.reset();
}

bool PvfTraceSource::AnyOpen() const
{
    for (const Row& r : rows_)
        if (r.stream)
            return true;
    return false;
}

void PvfTraceSource::Rearm()
{
    for (Row& r : rows_)
        if (r.stream)
            r.stream->resume();
}

} // namespace plots
