/*
 * Supplies the graphs with what they need from the rest of the console, in two halves. The
 * catalogue half copies bands, channels and groups into plain graph structures, using a runtime id
 * of -1 for "none". The session half opens plot streams, answers time and replay questions, and
 * passes view actions on through optional hooks. The analysis library is fetched from the session
 * anew for each request and may be absent, in which case streams come back null and numbers as 0.
 * Hooks may be unset and are tested before they are called.
 */
#include "kestrane/src/views/SessionGraphEnvironment.h"

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCChannelGroup.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/plots/OrvexPlotStream.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/uiutil/ExportFile.h"
#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/views/SoftwarePlotLimits.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

namespace views {
namespace {

plots::GraphBand toGraphBand(const BBCBand& b, const BBCManager& catalogue)
{
    plots::GraphBand g;
    g.id = b.GetID().GetText();
    g.name = b.GetName();
    g.startHz = b.GetRFRange().GetStartHz();
    g.endHz = b.GetRFRange().GetEndHz();
    g.resBwHz = b.GetResBWHz();
    g.maxResolutionHz = b.GetMaxResolutionHz();
    g.updateIntervalMs = b.GetUpdateIntervalMs();
    g.minLevelDbm = b.GetMinLevelDbm();
    g.maxLevelDbm = b.GetMaxLevelDbm();
    g.monitored = catalogue.IsMonitored(b.GetID());
    std::int32_t id = -1;
    // Only a monitored band is asked for its runtime id; otherwise -1 is stored, so a runtimeId of
    // 0 or more implies monitored.
    g.runtimeId = g.monitored && b.GetRuntimeId(id) ? id : -1;
    return g;
}

plots::GraphChannel toGraphChannel(const BBCChannel& c, const BBCManager& catalogue)
{
    plots::GraphChannel g;
    g.name = c.GetName();
    g.shortName = c.GetLeastName();
    g.startHz = c.GetRFRange().GetStartHz();
    g.stopHz = c.GetRFRange().GetEndHz();
    std::int32_t id = -1;
    g.monitored = catalogue.IsMonitored(c.GetID());
    // Unlike for bands, the runtime id is taken whether or not the channel is monitored, so test
    // the monitored flag separately.
    g.runtimeId = c.GetRuntimeId(id) ? id : -1;
    return g;
}

} // namespace

bool CatalogueGraphBands::CurrentBand(plots::GraphBand& out) const
{
    // The current band is simply the first monitored one, so the order of the catalogue's list
    // decides it.
    const BBCBandList& monitored = catalogue_.GetMonitoredBands();
    if (monitored.empty() || !monitored.front())
        return false;
    out = toGraphBand(*monitored.front(), catalogue_);
    return true;
}

std::vector<plots::GraphBand> CatalogueGraphBands::MonitoredBands() const
{
    std::vector<plots::GraphBand> bands;
    for (const BBCBand* b : catalogue_.GetMonitoredBands())
        if (b)
            bands.push_back(toGraphBand(*b, catalogue_));
    return bands;
}

bool CatalogueGraphBands::FindBand(const std::wstring& id, plots::GraphBand& out) const
{
    // Searches by id text without requiring the band to be monitored; the copy's monitored flag
    // tells the two cases apart.
    const BBCBand* b = catalogue_.FindBandByIdText(id);
    if (!b)
        return false;
    out = toGraphBand(*b, catalogue_);
    return true;
}

bool CatalogueGraphBands::IsMonitored(const std::wstring& bandId) const
{
    return catalogue_.IsMonitored(BBCChannelizationID(bandId));
}

std::int32_t CatalogueGraphBands::GetBandRuntimeId(const std::wstring& bandId) const
{
    std::int32_t id = -1;
    return catalogue_.GetBandRuntimeId(BBCChannelizationID(bandId), id) ? id : -1;
}

bool CatalogueGraphBands::FindChannelAt(double hz, plots::GraphChannel& out) const
{
    // Drops the fraction of a hertz, as the ranges are compared in whole hertz: 2412000000.7
    // becomes 2412000000.
    const auto f = static_cast<std::int64_t>(hz);
    const BBCChannel* c = catalogue_.FindNearestMonitoredChannel(f);
    // The nearest monitored channel may still not cover the frequency, for instance when it falls
    // in a gap between channels. Only then is the second lookup made, so a monitored channel that
    // covers it is preferred.
    if (!c || !c->GetRFRange().Contains(f))
        c = catalogue_.FindNearestChannel(f, false);
    // The second candidate must pass the same test, because nearest does not mean containing;
    // otherwise out stays unchanged.
    if (!c || !c->GetRFRange().Contains(f))
        return false;
    out = toGraphChannel(*c, catalogue_);
    return true;
}

std::vector<plots::GraphChannel> CatalogueGraphBands::MonitoredChannels() const
{
    std::vector<plots::GraphChannel> channels;
    for (const BBCChannel* c : catalogue_.GetMonitoredChannels())
        if (c)
            channels.push_back(toGraphChannel(*c, catalogue_));
    return channels;
}

std::vector<plots::GraphChannelGroup> CatalogueGraphBands::MonitoredChannelGroups() const
{
    std::vector<plots::GraphChannelGroup> groups;
    for (const BBCChannelGroup* g : catalogue_.GetMonitoredChannelGroups())
        if (g)
            groups.push_back({g->GetID().GetText(), g->GetName(), g->GetRFRange().GetStartHz(), g->GetRFRange().GetEndHz()});
    return groups;
}

std::vector<plots::GraphChannel> CatalogueGraphBands::FindChannelSet(const std::wstring& setId) const
{
    const BBCChannelIDList* ids = nullptr;
    // The set id may name a channel group or a channel plan. The group is tried first and wins if
    // both match; if neither does, ids stays null and the result is empty.
    if (const BBCChannelGroup* group = catalogue_.FindChannelGroup(BBCChannelizationID(setId)))
        ids = &group->GetChannelIds();
    else if (const BBCChannelPlan* plan = catalogue_.FindChannelPlanByIdText(setId))
        ids = &plan->GetChannelIds();
    std::vector<plots::GraphChannel> channels;
    // Because one branch is a temporary, the conditional yields a copy of the list, which the loop
    // keeps alive until it ends. Ids the catalogue does not know are skipped, so the result can be
    // shorter than the set; the rest keep the set's order and need not be monitored.
    for (const BBCChannelizationID& id : ids ? *ids : BBCChannelIDList{})
        if (const BBCChannel* c = catalogue_.FindChannel(id))
            channels.push_back(toGraphChannel(*c, catalogue_));
    return channels;
}

int SessionGraphEnvironment::SessionState() const { return session_.GetState(); }
bool SessionGraphEnvironment::IsRunning() const { return session_.IsRunning(); }
std::uint32_t SessionGraphEnvironment::CurrentTime() const
{
    // The graphs work with 32-bit times, so only the low 32 bits of the session's time survive.
    return static_cast<std::uint32_t>(session_.GetCurrentTime());
}

RtFftPlotBuffer* SessionGraphEnvironment::CreateRtFftPlotBuffer(std::int32_t bandRuntimeId, std::int64_t startHz,
                                                                std::int64_t stopHz, int fftType,
                                                                std::shared_ptr<NotificationCallback> callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    // The callback is moved on only when there is a library; otherwise this reference to it is
    // released on return.
    return orvex ? orvex->createRtFftPlotBuffer(bandRuntimeId, startHz, stopHz, fftType, std::move(callback)) : nullptr;
}

std::unique_ptr<plots::PvfPlotStream>
SessionGraphEnvironment::CreatePvfPlotBuffer(const plots::PvfRequest& request,
                                             std::shared_ptr<NotificationCallback> callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    // Open receives a plain reference, and the local shared_ptr guarantees the library's life only
    // until this function returns.
    return orvex ? plots::OrvexPvfPlotStream::Open(*orvex, request, std::move(callback)) : nullptr;
}

std::unique_ptr<plots::PvtPlotStream>
SessionGraphEnvironment::CreatePvtPlotBuffer(const plots::PvtPlotRequest& request,
                                             std::shared_ptr<NotificationCallback> callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? plots::OrvexPvtPlotStream::Open(*orvex, request, std::move(callback)) : nullptr;
}

std::int64_t SessionGraphEnvironment::RadioResolutionUnit() const
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    // 0 means no library, so a caller must check for it before dividing by the unit.
    return orvex ? orvex->getRadioResolutionUnit() : 0;
}

bool SessionGraphEnvironment::IsHdRtFftAllowed() const
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    // Needs both the user's setting and the library's support; the null test has to come before
    // the call on orvex.
    return settings_.GetUseHdRtfft() && orvex && orvex->isHdRtfftSupported();
}

std::uint32_t SessionGraphEnvironment::ThemeColor(bool selected) const { return GetThemeColor(selected ? 1 : 0); }

std::uint32_t SessionGraphEnvironment::AdjustPlotColor(std::uint32_t colour) const
{
    return settings_.AdjustPlotColor(colour);
}

void SessionGraphEnvironment::AddStreamCount(int graphKind, int delta) { limits_.Adjust(graphKind, delta); }

void SessionGraphEnvironment::ShowMessage(std::uint32_t stringId)
{
    ShowMessageBox(LoadResString(stringId), L"", BUserMessages::kOk);
}

void SessionGraphEnvironment::SaveExport(const std::wstring& text)
{
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file)
        return;
    // A failure to create or write the file ends the export silently, before the user is asked for
    // a name.
    if (!file->WriteLine(text))
        return;
    // Ownership of the file passes to the save step, so file is empty after this line.
    SaveExportFileAs(std::move(file), SystemSaveFileChooser());
}

bool SessionGraphEnvironment::ChannelHasData(const plots::GraphChannel& channel) const
{
    // The hook is tested first because calling an empty std::function throws. 0 is a valid runtime
    // id; negative means the channel has none.
    return channelHasData && channel.runtimeId >= 0 && channelHasData(channel.runtimeId);
}

std::wstring SessionGraphEnvironment::ChannelActivityText(const plots::GraphChannel& channel, std::uint32_t time,
                                                         int kind) const
{
    if (!channelActivity || channel.runtimeId < 0)
        return {};
    // The hook takes a flag instead of a kind: 0 asks for duty cycle, any other value for power.
    return channelActivity(channel.runtimeId, time, kind != 0);
}

void SessionGraphEnvironment::ShowChannelIn(int viewCommand, const plots::GraphChannel& channel)
{
    // The view is opened before it is told which channel to show, since showChannel addresses the
    // opened view. A channel without a runtime id still opens the view, just without selecting
    // anything in it.
    if (openView)
        openView(viewCommand);
    if (showChannel && channel.runtimeId >= 0)
        showChannel(viewCommand, channel.runtimeId);
}

bool SessionGraphEnvironment::OffersReplayTimes() const
{
    // Live sessions qualify only while the FIFO setting is on; playback qualifies regardless of
    // it.
    return (session_.IsState(BSensorStateMachine::kLive) && settings_.GetFifoEnabled()) ||
           session_.IsState(BSensorStateMachine::kPlayback);
}

// Gives the time that replay offsets are measured from: the oldest FIFO time when live, the
// capture's start in playback. 0 stands for no reference, as in other states or without a library.
std::uint32_t SessionGraphEnvironment::ReplayReferenceTime() const
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    if (!orvex)
        return 0;
    if (session_.IsState(BSensorStateMachine::kLive)) {
        const std::time_t oldest = orvex->getOldestFifoTime();
        // Negative times are turned into 0 before the unsigned cast; -1 would otherwise become
        // 4294967295 and pass for a real time.
        return oldest > 0 ? static_cast<std::uint32_t>(oldest) : 0;
    }
    CaptureInfo info;
    // The order of the && matters: startTime is read only after getCaptureInfo has reported
    // success and filled info.
    return session_.IsState(BSensorStateMachine::kPlayback) && orvex->getCaptureInfo(&info) ? info.startTime : 0;
}

void SessionGraphEnvironment::ReplayFrom(std::uint32_t time)
{
    // The reference is asked again: the replay buffer moves on while the menu is open.
    const bool live = session_.IsState(BSensorStateMachine::kLive);
    const std::uint32_t reference = ReplayReferenceTime();
    // Turns the absolute time picked in the menu into an offset from the reference, which is the
    // form both session calls below take.
    const int offset = plots::GraphMenuPlan::ReplayOffset(time, reference);
    if (live) {
        session_.InstantReplay(offset);
    } else if (session_.IsState(BSensorStateMachine::kPlayback) && reference != 0) {
        // Playback moves only when a reference is known; with 0 neither the jump nor the hook
        // happens. The hook comes after the jump so that the controls follow it.
        session_.Jump(offset);
        if (replayMoved)
            replayMoved();
    }
}

std::wstring SessionGraphEnvironment::FormatTime(std::uint32_t time) const
{
    // The date format comes from the local settings but the time zone from the session, so the
    // same time can read differently from one session to another.
    return FormatDisplayTime(time, settings_.GetDateFormat(), session_.GetDisplayTimeZone());
}

} // namespace views
