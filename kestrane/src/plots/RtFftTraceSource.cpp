/*
 * Runs one library stream per row and feeds its newest sweep into the row's RtFftTraceRow, which
 * decides what is shown. Open creates the stream and goes through Update at once, so a sweep
 * already there appears without waiting for a notification. Later updates follow the same path. A
 * stream and the shown sweep have separate lives: closing can leave the sweep on view, and Drop
 * clears it without touching the stream.
 */
#include "kestrane/src/plots/RtFftTraceSource.h"

#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/GraphEnvironment.h"

#include "serverLib/Orvex/libsrc/FftHDSweep.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"

namespace plots {

void RtFftTraceSource::CloseAll()
{
    for (Row& r : rows_) {
        if (r.stream)
            r.stream->close();
        // The library deletes a stream when it closes, so the pointer must not be kept.
        r.stream = nullptr;
        r.callback.reset();
    }
}

int RtFftTraceSource::FftTypeOf(int row) const
{
    const CPlotTraceSettings* t = settings_.GetTraceSettings(row);
    return RtFftTraceRow::FftTypeFor(t ? t->GetTraceType() : -1, host_.Env().IsHdRtFftAllowed());
}

int RtFftTraceSource::Open(int row)
{
    if (!Valid(row))
        return 1;
    Row& r = rows_[Index(row)];
    const int type = FftTypeOf(row);
    // Fetched before the stream is created, because the stream takes it as an argument.
    r.callback = host_.RowCallback(row);
    const GraphBands* bands = host_.Env().Bands();
    const std::int32_t band = bands ? bands->GetBandRuntimeId(settings_.GetBandId()) : -1;
    // Widens the window by half an RBW at both ends: 312500 Hz adds 156250 Hz below the start and
    // above the stop.
    const std::int64_t half = settings_.GetRBW() / 2;
    if (r.stream)
        r.stream->close();
    r.stream = host_.Env().CreateRtFftPlotBuffer(band, settings_.GetStartFreq() - half,
                                                 settings_.GetStopFreq() + half, type, r.callback);
    return Update(row).status;
}

TraceUpdate RtFftTraceSource::Update(int row)
{
    if (!IsOpen(row))
        return {};
    Row& r = rows_[Index(row)];
    // Status 9 means open but without a sweep so far; what the row shows is left alone.
    if (r.stream->getSweepCount() == 0)
        return {9};
    // Asked of the stream and not of the settings, whose trace type may have changed since the
    // stream was opened. The sweep object has to match what the stream delivers.
    const int fftType = r.stream->getFftType();
    std::unique_ptr<FftSweep> fresh = RtFftTraceRow::IsHdType(fftType) ? std::make_unique<FftHDSweep>(fftType)
                                                                       : std::make_unique<FftSweep>(fftType);
    const int n = r.stream->shareLatestSweep(*fresh);
    if (n <= 0)
        return {9};
    CPlotTraceSettings* t = settings_.GetTraceSettings(row);
    // A row without trace settings is treated as type 1, which shows each sweep as it came.
    r.sweeps.Take(t ? t->GetTraceType() : 1, *fresh, static_cast<std::uint32_t>(n));
    if (t)
        t->SetPointCount(n);
    return {1, true, fresh->getTime()};
}

void RtFftTraceSource::Close(int row, bool keepShown)
{
    if (!Valid(row))
        return;
    Row& r = rows_[Index(row)];
    if (r.stream) {
        r.stream->close();
        r.stream = nullptr;
    }
    r.callback.reset();
    if (!keepShown)
        r.sweeps.Clear();
}

void RtFftTraceSource::Drop(int row)
{
    if (Valid(row))
        rows_[Index(row)].sweeps.Clear();
}

} // namespace plots
