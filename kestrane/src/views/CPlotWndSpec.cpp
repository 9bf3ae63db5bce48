/*
 * Shows one band's FFT stream as a waterfall with a single trace, row 0. OpenTrace turns the
 * settings into a stream and calls UpdateTrace, which first copies the buffered history into info_
 * and after that adds the newest sweep per call; primed_ tells the two phases apart.
 * ExecuteCommand drives this by closing, reopening or clearing according to the shared run state.
 * The colour range lives both in the settings and in info_, and the two have to be changed
 * together.
 */
#include "kestrane/src/views/CPlotWndSpec.h"

#include "kestrane/src/plots/CPlotControlSpec.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/CPlotSettingsSpec.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/plots/TraceColours.h"
#include "kestrane/src/views/SpectrogramRange.h"
#include "kestrane/src/views/ViewStrings.h"
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <algorithm>
#include <QApplication>
#include <QGuiApplication>

namespace views {
namespace {

using plots::CGraphSettings;
namespace cmd = plots::cmd;

// The wait cursor for a lengthy step.
class WaitCursor {
public:
    // Qt stacks override cursors, so two of these may nest, as when UpdateTrace calls
    // FitColourRange. A copy would restore once too often, hence the deleted copy operations.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CPlotWndSpec::CPlotWndSpec(plots::GraphEnvironment& env, QWidget* parent)
    : CGraphWnd(env, std::make_unique<plots::CPlotSettingsSpec>(plots::GraphSettingsContext{env.Bands(), {}}), parent)
{
    // OpenTrace, CloseTrace and UpdateTrace work on row 0 alone, so that trace starts switched on.
    GetSettings().GetTraceSettings(0)->SetOn(true);
    showLegend_ = true;
}

// Closes the stream while this object's own members still exist; info_ goes later, with the other
// child widgets.
CPlotWndSpec::~CPlotWndSpec() { CloseTrace(0); }

QWidget* CPlotWndSpec::CreatePlotWidget()
{
    info_ = new CPlotWndSpecInfo(this);
    info_->adjustColour = [this](std::uint32_t c) { return Env().AdjustPlotColor(c); };
    info_->Data().toolTipText = [this](std::uint32_t time, double hz) { return ToolTipFor(time, hz); };
    // Must follow the assignment of adjustColour, or the waterfall would start with the unadjusted
    // default colours.
    info_->RefreshColors();
    return info_;
}

std::wstring CPlotWndSpec::GetTitle() const { return LoadResString(ids::kSpecTitle); }

std::uint32_t CPlotWndSpec::GetTraceColor(int row) const
{
    return Env().AdjustPlotColor(plots::TraceColours::ForRow(row, colourOffset_));
}

bool CPlotWndSpec::RowOn() const
{
    const plots::CPlotTraceSettings* t = GetSettings().GetTraceSettings(0);
    return t && t->IsOn();
}

// Maps the trace type and the HD permission to the stream's type. Trace type 0, also assumed when
// there are no trace settings, gives 3 with HD and 0 without; type 1 gives 4 or 2; other types
// give 1 either way.
int CPlotWndSpec::FftType() const
{
    const plots::CPlotTraceSettings* t = GetSettings().GetTraceSettings(0);
    const int type = t ? t->GetTraceType() : 0;
    const bool hd = Env().IsHdRtFftAllowed();
    switch (type) {
    case 0: return hd ? 3 : 0;
    case 1: return hd ? 4 : 2;
    default: return 1;
    }
}

// Passes the settings on to the plot area. This empties the waterfall, so call it before the
// stream is reopened, not after.
void CPlotWndSpec::SetupInfo()
{
    const CGraphSettings& s = GetSettings();
    const plots::CPlotTraceSettings* t = s.GetTraceSettings(0);
    info_->Setup(t && t->GetTraceType() == 2, static_cast<int>(s.GetVScale()), static_cast<int>(s.GetRefLevel()),
                 s.GetStartFreq(), s.GetStopFreq());
    // Whole seconds, at least one: 2500 ms gives 2, and 500 ms gives 0, which is raised to 1.
    info_->Data().rowSeconds = std::max(1, static_cast<int>(s.GetUpdateIntervalMs() / 1000));
}

void CPlotWndSpec::ApplySettings()
{
    CGraphWnd::ApplySettings();
    // info_ stays null until CreatePlotWidget has run.
    if (info_) {
        info_->SetToolTipsEnabled(GetSettings().GetHoverToolTipOn());
        SetupInfo();
    }
}

void CPlotWndSpec::ApplyColors()
{
    CGraphWnd::ApplyColors();
    if (info_)
        info_->RefreshColors();
}

// Only clears the flag and refreshes the labels. The stream was closed on pausing, so reopening it
// is left to the caller.
void CPlotWndSpec::LeavePause()
{
    if (Run().paused) {
        Run().paused = false;
        UpdateLabels();
    }
}

// Replaces any stream already open. Rows other than 0 are refused with 0.
int CPlotWndSpec::OpenTrace(int row)
{
    if (row != 0)
        return 0;
    CloseTrace(0);
    // Comes before the start and stop frequencies are read for the stream below.
    NormalizeFrequencyRange();
    const int type = FftType();
    // A new stream brings its own history, which the UpdateTrace call at the end must load.
    primed_ = false;
    auto callback = MakeRowCallback(0);
    rowCallbacks_[0] = callback;
    const CGraphSettings& s = GetSettings();
    // The library numbers its bands 0, -1, -2 and so on: a negative id is a band like any other.
    // A band that is not monitored falls back to the current band.
    const plots::GraphBands* bands = Env().Bands();
    plots::GraphBand band;
    std::int32_t runtimeId = 0;
    if (bands && bands->FindBand(s.GetBandId(), band) && band.monitored)
        runtimeId = band.runtimeId;
    else if (bands && bands->CurrentBand(band))
        runtimeId = band.runtimeId;
    // Widens the range by half a resolution bandwidth at each end: 2400 to 2500 MHz with an RBW of
    // 100 kHz asks for 2399.95 to 2500.05 MHz.
    const std::int64_t half = s.GetRBW() / 2;
    stream_ = Env().CreateRtFftPlotBuffer(runtimeId, s.GetStartFreq() - half, s.GetStopFreq() + half, type, callback);
    return UpdateTrace(0);
}

int CPlotWndSpec::CloseTrace(int row)
{
    if (row != 0)
        return 0;
    // The pointer is nulled after closing, so repeated calls do nothing more. OpenTrace relies on
    // this, since the restart commands have already closed the trace. The callback is released
    // only once the stream is closed.
    if (stream_) {
        stream_->close();
        stream_ = nullptr;
    }
    rowCallbacks_[0].reset();
    return 0;
}

int CPlotWndSpec::UpdateTrace(int row)
{
    if (row != 0 || !stream_)
        return 1;
    const int n = stream_->getPointCount();
    // A stream without points yet leaves primed_ false, so a later call still loads the history.
    if (n <= 0)
        return 1;
    // Once primed, only the newest sweep is fetched. It passes to info_ when the stream delivers
    // one and is discarded otherwise.
    if (primed_) {
        auto sweep = std::make_unique<SoftSweep>(static_cast<std::uint32_t>(n));
        if (stream_->getLatestSweep(*sweep) > 0)
            info_->AddSweep(std::move(sweep));
    } else {
        // The buffered history, once, with one copy.
        WaitCursor wait;
        const int m = stream_->getSweepCount();
        FftSweepCache cache(static_cast<std::uint32_t>(std::max(m, 0)), static_cast<std::uint32_t>(n));
        const int filled = m > 0 ? stream_->getRecentSweeps(cache) : 0;
        // Limits the reported count to the cache's size, so the loops below stay within its slots.
        const int held = std::clamp(filled, 0, static_cast<int>(cache.size()));
        // The colours are fitted only when the band differs from the last one fitted, so reopening
        // the same band keeps the range the user chose. The levels come from the cache because the
        // rows are not in the waterfall yet.
        if (held > 0 && GetSettings().GetBandId() != lastFittedBand_) {
            float lo = SpectrogramRange::kNoMinimum, hi = SpectrogramRange::kNoMaximum;
            for (int k = 0; k < held; ++k)
                Waterfall::SweepRange(*cache[static_cast<std::size_t>(k)], lo, hi);
            FitColourRange(lo, hi);
            lastFittedBand_ = GetSettings().GetBandId();
        }
        for (int k = 0; k < held; ++k) {
            // Ownership moves out of the cache one sweep at a time; the slot is nulled so that the
            // sweep has a single owner.
            std::unique_ptr<SoftSweep> sweep(cache[static_cast<std::size_t>(k)]);
            cache[static_cast<std::size_t>(k)] = nullptr;
            info_->AddSweep(std::move(sweep));
        }
        primed_ = true;
    }
    return 1;
}

int CPlotWndSpec::FitColourRange(float minimum, float maximum)
{
    WaitCursor wait;
    // The negated comparisons also treat NaN as missing. If either level is missing, both are
    // measured again from the held rows, so the pair comes from one source.
    if (!(minimum < SpectrogramRange::kNoMinimum) || !(maximum > SpectrogramRange::kNoMaximum)) {
        minimum = SpectrogramRange::kNoMinimum;
        maximum = SpectrogramRange::kNoMaximum;
        info_->GetDataRange(minimum, maximum);
    }
    CGraphSettings& s = GetSettings();
    const plots::CPlotTraceSettings* marker = s.GetTraceSettings(s.GetMarkerTraceIndex());
    const auto range = SpectrogramRange::Fit(minimum, maximum, marker && marker->GetTraceType() == 3);
    if (!range)
        return 0;
    // An unchanged range returns 0 and skips the redraw and the panel refresh.
    if (s.GetVScale() == range->bottom && s.GetRefLevel() == range->top)
        return 0;
    // The settings must get the range as well as the plot area, because a later SetupInfo reads it
    // back from them.
    info_->SetLevelRange(range->bottom, range->top);
    s.SetVScale(range->bottom);
    s.SetRefLevel(range->top);
    RefreshPanelItem(208);
    UpdateLabels();
    return 1;
}

// Returns 1 for a command carried out and 0 for one that needs a running graph while it is
// stopped. Commands not listed go to the base class.
int CPlotWndSpec::ExecuteCommand(int command, int row)
{
    switch (command) {
    case cmd::kOpenRow:
        if (!Run().running)
            return 0;
        LeavePause();
        SetTraceStatus(0, OpenTrace(0));
        return 1;
    case cmd::kCloseRow:
        if (!Run().running)
            return 0;
        LeavePause();
        SetTraceStatus(row, CloseTrace(row));
        info_->Clear(true);
        return 1;
    case cmd::kPause:
        if (!Run().running)
            return 0;
        // Pausing closes the stream but leaves the rows on view. Resuming opens a new stream that
        // loads the history again, so the old rows are cleared first or they would appear twice.
        // The flag flips last, after both branches have read the old state.
        if (Run().paused) {
            if (RowOn()) {
                info_->Clear(false);
                SetTraceStatus(0, OpenTrace(0));
            }
        } else {
            Run().pauseTime = Env().CurrentTime();
            if (RowOn())
                CloseTrace(0);
        }
        Run().paused = !Run().paused;
        UpdateLabels();
        return 1;
    case cmd::kStopAll:
        if (Run().running) {
            LeavePause();
            if (RowOn()) {
                info_->Clear(true);
                CloseTrace(0);
            }
            Run().running = false;
        }
        return 1;
    case cmd::kStartAll:
        if (!Run().running) {
            Run().running = true;
            if (RowOn())
                SetTraceStatus(0, OpenTrace(0));
        }
        return 1;
    case cmd::kRestartAll:
        // While the lock is set, the base class handles the restart and this stream is left alone.
        if (restartLock_)
            return CGraphWnd::ExecuteCommand(command, row);
        LeavePause();
        // The labels are refreshed even when the graph is stopped, so changed settings show at
        // once.
        UpdateBottomLabels();
        UpdateLabels();
        if (!Run().running)
            return 0;
        SetupInfo();
        if (RowOn()) {
            CloseTrace(0);
            SetTraceStatus(row, OpenTrace(0));
        }
        return 1;
    case cmd::kRestartRow: // the trace type changed
        if (!Run().running)
            return 0;
        LeavePause();
        // Has to precede OpenTrace: it empties the waterfall and would otherwise throw away the
        // history just loaded.
        SetupInfo();
        if (RowOn()) {
            CloseTrace(0);
            SetTraceStatus(0, OpenTrace(0));
        }
        return 1;
    case cmd::kAutoScale:
        // Passing both "missing" values makes the fit use the rows now held.
        FitColourRange(SpectrogramRange::kNoMinimum, SpectrogramRange::kNoMaximum);
        return 1;
    case cmd::kColourRange:
        // In a pause this becomes a full restart, which also ends the pause. Otherwise the new
        // range applies to the existing rows without touching the stream.
        if (Run().paused)
            return ExecuteCommand(cmd::kRestartAll, row);
        info_->SetLevelRange(static_cast<int>(GetSettings().GetVScale()), static_cast<int>(GetSettings().GetRefLevel()));
        return 1;
    case cmd::kTipsOn:
        info_->SetToolTipsEnabled(true);
        return 1;
    case cmd::kTipsOff:
        info_->SetToolTipsEnabled(false);
        return 1;
    case cmd::kAdjustNotice:
        SetupInfo();
        return 1;
    default:
        return CGraphWnd::ExecuteCommand(command, row);
    }
}

bool CPlotWndSpec::HasExportData() const { return info_ && info_->RowCount() > 0; }

// Needs the plot widget; HasExportData checks for it and for at least one row.
void CPlotWndSpec::WriteExportData(std::wstring& sink) const
{
    info_->WriteText(sink, GetSettings().GetStartFreq(), GetSettings().GetRBW());
}

std::wstring CPlotWndSpec::GetScaleCaption() const { return LoadResString(ids::kSpecScaleCaption); }

std::wstring CPlotWndSpec::GetScaleText() const
{
    return FormatResourceString(ids::kSpecScaleText, static_cast<int>(GetSettings().GetUpdateIntervalMs() / 1000));
}

std::wstring CPlotWndSpec::GetTraceName(int row) const
{
    const plots::CPlotTraceSettings* t = GetSettings().GetTraceSettings(row);
    switch (t ? t->GetTraceType() : 0) {
    case 0: return LoadResString(plots::ids::kRtAverage);
    case 1: return LoadResString(plots::ids::kRtLive);
    default: return LoadResString(ids::kSpecDutyCycle);
    }
}

// The waterfall's geometry is in info_'s coordinates, so the point is mapped there. With the plot
// at x 50 and 400 wide over 2400 to 2500 MHz, x 150 gives 2425 MHz. The channel found must also
// contain that frequency.
bool CPlotWndSpec::GetChannelAt(const QPoint& globalPoint, plots::GraphChannel& out)
{
    const QRect plot = info_->Data().geometry();
    const QPoint p = info_->mapFromGlobal(globalPoint);
    const plots::GraphBands* bands = Env().Bands();
    if (!bands || !plot.contains(p) || plot.width() <= 0)
        return false;
    const double start = static_cast<double>(GetSettings().GetStartFreq());
    const double stop = static_cast<double>(GetSettings().GetStopFreq());
    const double hz = start + (p.x() - plot.left()) * (stop - start) / plot.width();
    return bands->FindChannelAt(hz, out) && out.contains(hz);
}

std::uint32_t CPlotWndSpec::GetTimeAt(const QPoint& globalPoint) const
{
    // One row per second back from the newest row at the bottom.
    const QRect plot = info_->Data().geometry();
    const QPoint p = info_->mapFromGlobal(globalPoint);
    if (!plot.contains(p))
        return 0;
    // Signed 64-bit arithmetic keeps the negative row offset from wrapping. With the plot's top at
    // 20 and height 300, y 310 gives ten seconds before now. Outside the plot the result is 0.
    const std::int64_t t = static_cast<std::int64_t>(Env().CurrentTime()) + (p.y() - (plot.top() + plot.height()));
    return t > 0 ? static_cast<std::uint32_t>(t) : 0;
}

// Gives no text where there is no channel or its runtime id is negative, and only a notice with
// the name for an unmonitored one.
std::wstring CPlotWndSpec::ToolTipFor(std::uint32_t time, double hz) const
{
    plots::GraphChannel channel;
    const plots::GraphBands* bands = Env().Bands();
    if (!bands || !bands->FindChannelAt(hz, channel) || channel.runtimeId < 0)
        return {};
    if (!channel.monitored)
        return FormatResourceString(plots::ids::kNotMonitoredChannel, channel.name.c_str());
    // The offset is asked for the row's own time, not for now.
    const std::int32_t zone = LocalZoneOffset(time);
    // 24-hour, as the toolbar shows times; no am/pm part.
    const std::wstring clock = FormatDateTime(static_cast<std::int32_t>(time), zone, L"%H:%M:%S");
    const std::wstring half;
    const plots::CPlotTraceSettings* t = GetSettings().GetTraceSettings(0);
    return FormatResourceString(plots::ids::kChannelTip, channel.shortName.c_str(), clock.c_str(), half.c_str()) +
           Env().ChannelActivityText(channel, time, t && t->GetTraceType() == 2 ? 0 : 1);
}

plots::CGraphControl* CPlotWndSpec::CreateControlPanel() { return new plots::CPlotControlSpec(*this); }

} // namespace views
