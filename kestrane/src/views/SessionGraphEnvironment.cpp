#include "kestrane/src/views/SessionGraphEnvironment.h"

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/views/SoftwarePlotLimits.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

namespace views {
namespace {

plots::GraphBand toGraphBand(const BBCBand& b, const BBCManager& catalogue)
{
    plots::GraphBand g;
    g.id = b.GetID().GetText();
    g.startHz = b.GetRFRange().GetStartHz();
    g.endHz = b.GetRFRange().GetEndHz();
    g.resBwHz = b.GetResBWHz();
    g.maxResolutionHz = b.GetMaxResolutionHz();
    g.updateIntervalMs = b.GetUpdateIntervalMs();
    g.monitored = catalogue.IsMonitored(b.GetID());
    std::int32_t id = -1;
    g.runtimeId = g.monitored && b.GetRuntimeId(id) ? id : -1;
    return g;
}

} // namespace

bool CatalogueGraphBands::CurrentBand(plots::GraphBand& out) const
{
    const BBCBandList& monitored = catalogue_.GetMonitoredBands();
    if (monitored.empty() || !monitored.front())
        return false;
    out = toGraphBand(*monitored.front(), catalogue_);
    return true;
}

bool CatalogueGraphBands::FindBand(const std::wstring& id, plots::GraphBand& out) const
{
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
    const auto f = static_cast<std::int64_t>(hz);
    const BBCChannel* c = catalogue_.FindNearestMonitoredChannel(f);
    if (!c || !c->GetRFRange().Contains(f))
        c = catalogue_.FindNearestChannel(f, false);
    if (!c || !c->GetRFRange().Contains(f))
        return false;
    out.name = c->GetName();
    out.shortName = c->GetLeastName();
    out.startHz = c->GetRFRange().GetStartHz();
    out.stopHz = c->GetRFRange().GetEndHz();
    std::int32_t id = -1;
    out.monitored = catalogue_.IsMonitored(c->GetID());
    out.runtimeId = c->GetRuntimeId(id) ? id : -1;
    return true;
}

int SessionGraphEnvironment::SessionState() const { return session_.GetState(); }
bool SessionGraphEnvironment::IsRunning() const { return session_.IsRunning(); }
std::uint32_t SessionGraphEnvironment::CurrentTime() const
{
    return static_cast<std::uint32_t>(session_.GetCurrentTime());
}

RtFftPlotBuffer* SessionGraphEnvironment::CreateRtFftPlotBuffer(std::int32_t bandRuntimeId, std::int64_t startHz,
                                                                std::int64_t stopHz, int fftType,
                                                                std::shared_ptr<NotificationCallback> callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->createRtFftPlotBuffer(bandRuntimeId, startHz, stopHz, fftType, std::move(callback)) : nullptr;
}

bool SessionGraphEnvironment::IsHdRtFftAllowed() const
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return settings_.GetUseHdRtfft() && orvex && orvex->isHdRtfftSupported();
}

std::uint32_t SessionGraphEnvironment::AdjustPlotColor(std::uint32_t colour) const
{
    return settings_.AdjustPlotColor(colour);
}

void SessionGraphEnvironment::AddStreamCount(int graphKind, int delta) { limits_.Adjust(graphKind, delta); }

void SessionGraphEnvironment::ShowMessage(std::uint32_t stringId)
{
    ShowMessageBox(LoadResString(stringId), L"", BUserMessages::kOk);
}

} // namespace views
