/*
 * Answers the statistics charts' questions by translating catalogue entries, session state and
 * alert settings into plain chart structures. Ids arrive as text and are parsed before the
 * catalogue is asked; results are copies, so charts hold no catalogue pointers. Whatever needs the
 * analysis library fetches it from the session on the spot and falls back to zero, false, an empty
 * list or null when the session has none. Nothing is cached here, so a repeated call reflects the
 * state at that moment.
 */
#include "kestrane/src/views/SessionChartSources.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

namespace views {
namespace {

// Shared by channels and bands, which offer the same getters; only the short name differs, so the
// caller passes it in.
template <typename T> charts::ChartChannel toChart(const T& item, const std::wstring& shortName)
{
    charts::ChartChannel c;
    c.id = item.GetID().Text();
    c.name = item.GetName();
    c.shortName = shortName;
    std::int32_t runtimeId = -1;
    // An entry without a runtime id gets -1, whatever the getter may have written to the local
    // variable.
    c.runtimeId = item.GetRuntimeId(runtimeId) ? runtimeId : -1;
    c.startHz = item.GetRFRange().GetStartHz();
    c.stopHz = item.GetRFRange().GetEndHz();
    return c;
}

charts::ChartChannel toChart(const BBCChannel& c) { return toChart(c, c.GetLeastName()); }
charts::ChartChannel toChart(const BBCBand& b) { return toChart(b, b.GetName()); }

BBCChannelizationID parse(const std::wstring& text)
{
    BBCChannelizationID id;
    id.Parse(text);
    return id;
}

} // namespace

std::vector<charts::ChartBand> SessionChartSources::MonitoredBands() const
{
    std::vector<charts::ChartBand> out;
    for (const BBCBand* band : catalogue_.GetMonitoredBands()) {
        charts::ChartBand b{toChart(*band), {}};
        // Sorts channels under bands by frequency range alone. A channel lying within two
        // overlapping monitored bands is listed under both, and one that fits in no monitored band
        // does not appear at all.
        for (const BBCChannel* channel : catalogue_.GetMonitoredChannels())
            if (channel->GetRFRange().IsWithin(band->GetRFRange()))
                b.channels.push_back(toChart(*channel));
        out.push_back(std::move(b));
    }
    return out;
}

// Tries channels before bands and is not limited to monitored entries. On false, out keeps its old
// content.
bool SessionChartSources::Find(const std::wstring& id, charts::ChartChannel& out) const
{
    const BBCChannelizationID parsed = parse(id);
    if (const BBCChannel* c = catalogue_.FindChannel(parsed))
        return (out = toChart(*c)), true;
    if (const BBCBand* b = catalogue_.FindBand(parsed))
        return (out = toChart(*b)), true;
    return false;
}

bool SessionChartSources::IsMonitored(const std::wstring& id) const { return catalogue_.IsMonitored(parse(id)); }

bool SessionChartSources::FindByRuntimeId(std::int32_t runtimeId, charts::ChartChannel& out) const
{
    // Looks among the monitored channels only; bands are not searched, and out is written only on
    // a match.
    const BBCChannel* c = catalogue_.FindMonitoredChannelByRuntimeId(runtimeId);
    return c && ((out = toChart(*c)), true);
}

charts::ChartChannel SessionChartSources::EmptyChannel() const { return toChart(catalogue_.GetEmptyChannel()); }

// Has no failure result: a monitored channel of that name wins over a band of the same name, and
// when neither exists the catalogue's empty band is returned. Callers that must tell a miss have
// to recognise that empty entry.
charts::ChartChannel SessionChartSources::BindByName(const std::wstring& name) const
{
    if (const BBCChannel* c = catalogue_.FindMonitoredChannelByName(name))
        return toChart(*c);
    if (const BBCBand* b = catalogue_.FindMonitoredBandByName(name))
        return toChart(*b);
    return toChart(catalogue_.GetEmptyBand());
}

bool SessionChartSources::GetRuntimeId(const std::wstring& id, std::int32_t& out) const
{
    return catalogue_.GetRuntimeId(parse(id), out);
}

int SessionChartSources::SessionState() const { return session_.GetState(); }
int SessionChartSources::BandMode() const { return session_.GetBandMode(); }
std::int64_t SessionChartSources::CurrentTime() const { return session_.GetCurrentTime(); }

std::int64_t SessionChartSources::InitTime() const
{
    // The local shared_ptr keeps the library alive for the length of the call, even if the session
    // lets go of it meanwhile.
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->getInitTime() : 0;
}

bool SessionChartSources::CountWifiCoChannel() const { return settings_.GetCountWifiCCI() > 0; }

charts::ChartAlerts SessionChartSources::Alerts() const
{
    const CAlertSettings* a = CAlertSettings::GetAlertSettings(settings_);
    if (!a)
        return {};
    // The values are matched to the fields of ChartAlerts by position, so this order must follow
    // the struct's declaration; swapping a high and a low limit would still compile.
    return {a->IsViduvudaAlertActive(),
            a->totalChannelUtilizationHigh,
            a->totalChannelUtilizationLow,
            a->interfererChannelUtilizationHigh,
            a->interfererChannelUtilizationLow,
            a->bssInterfererPowerRatioHigh,
            a->bssInterfererPowerRatioLow};
}

std::vector<charts::ChartCategory> SessionChartSources::Categories() const
{
    std::vector<charts::ChartCategory> out;
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    if (!orvex)
        return out;
    const int n = orvex->getDeviceCategoryCount();
    if (n <= 0)
        return out;
    std::vector<orvex::DeviceCategory> list(static_cast<std::size_t>(n));
    // The count and the fetch are two separate calls, so the fetched number is forced into 0..n
    // before it is used as a loop bound: with n = 5, a result of 7 gives 5 and a result of -1
    // gives 0.
    const int got = std::clamp(orvex->getDeviceCategories(list.data(), n), 0, n);
    for (int i = 0; i < got; ++i) {
        const orvex::DeviceCategory& c = list[static_cast<std::size_t>(i)];
        // The length is bounded by kNameLength, so a name that fills its whole array without a
        // terminator is not read past the end.
        out.push_back({c.id, std::wstring(c.name, wcsnlen(c.name, orvex::DeviceCategory::kNameLength))});
    }
    return out;
}

bool SessionChartSources::FixedCategory(int key, charts::ChartCategory& out) const
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    // A missing library and an unknown key both end as null here, so the caller sees the same
    // false for either and out stays untouched.
    const orvex::DeviceCategory* c = orvex ? orvex->findFixedDeviceCategory(key) : nullptr;
    if (!c)
        return false;
    out = {c->id, std::wstring(c->name, wcsnlen(c->name, orvex::DeviceCategory::kNameLength))};
    return true;
}

// Returns null when the session has no library, and the callback is then dropped without being
// handed on. The other buffer creators below behave the same way, so callers must check the
// pointer before use.
InterfererBuffer* SessionChartSources::CreateInterfererBuffer(Callback callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->createInterfererBuffer(std::move(callback)) : nullptr;
}

BssBuffer* SessionChartSources::CreateBssBuffer(Callback callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->createBssBuffer(std::move(callback)) : nullptr;
}

ChannelSummaryBuffer* SessionChartSources::CreateChannelSummaryBuffer(Callback callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->createChannelSummaryBuffer(std::move(callback)) : nullptr;
}

SmcPlotBuffer* SessionChartSources::CreateSmcPlotBuffer(std::int32_t runtimeId, std::int64_t spanSeconds, int statistic,
                                                        Callback callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->createSmcPlotBuffer(runtimeId, spanSeconds, statistic, std::move(callback)) : nullptr;
}

DeviceStatsBuffer* SessionChartSources::CreateDeviceStatsBuffer(std::int32_t runtimeId, int category, int period,
                                                                int span, int statistic, Callback callback)
{
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->createDeviceStatsBuffer(runtimeId, category, period, span, statistic, std::move(callback))
                 : nullptr;
}

} // namespace views
