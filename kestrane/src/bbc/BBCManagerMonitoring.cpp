// Monitoring set-up of the catalogue: from the selection and the radio bands to the ranges the
// analysis library monitors, and from what it monitors back to the definitions.
#include "kestrane/src/bbc/BBCManager.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/bbc/BBCChannelGroup.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <algorithm>

namespace {

// The two fixed plans that describe a slave connection's channels.
constexpr const wchar_t* kSlavePlan24 = L"12345678-1234-5678-9011-123456789017";
constexpr const wchar_t* kSlavePlan5 = L"12345678-1234-5678-9011-123456789023";
// A radio band at most this wide matches a band by its own centre.
constexpr std::int64_t kNarrowRadioBandHz = 40'000'000;

// The id texts are compared exactly, so the constants must be spelled the way Text() returns them.
bool isSlavePlan(const BBCChannelizationID& id) { return id.Text() == kSlavePlan24 || id.Text() == kSlavePlan5; }

} // namespace

// Returns false early without an analysis instance, definitions, radio bands or a band to monitor.
// It also returns false at the very end when no range could be built, although by then the
// monitoring state has been filled in. With skipRegistration the library is told nothing, but its
// current state is still read and mapped onto the definitions.
bool BBCManager::SetupMonitoring(bool skipRegistration) {
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager::SetupMonitoring begins\n");
    // Held until the end: the instance cannot go while the catalogue talks to it.
    const std::shared_ptr<Orvex> orvex = CurrentOrvex();
    if (!orvex) {
        BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager::SetupMonitoring - orvex was not ready\n");
        return false;
    }
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager::SetupMonitoring - has monitoring info - clearing \n");
    // The steps below write edges, names and runtime ids into the definitions. Starting over keeps
    // the results of an earlier set-up from taking part in the matching of this one.
    Reset();
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager::SetupMonitoring - manager not inited - self init\n");
    if (!Init()) return false;

    // A negative count is raised to 0 before the cast, since -1 as a size_t would ask for an
    // enormous vector.
    const int radioCount = std::max(orvex->getRadioBandCount(), 0);
    radioBands_.assign(static_cast<std::size_t>(radioCount), orvex::RfRange());
    if (radioCount > 0) {
        const int filled = orvex->getRadioBands(radioBands_.data(), radioCount);
        // Fewer entries may be filled than were counted. With room for 4 and 3 filled, the unused
        // last one is cut off; a negative result leaves the list empty, which ends the set-up
        // below.
        radioBands_.resize(static_cast<std::size_t>(std::clamp(filled, 0, radioCount)));
    }
    if (radioBands_.empty()) return false;

    std::vector<orvex::RfRange> ranges;
    // BuildMonitorRanges stops adding at this number, so the vector never has to grow.
    ranges.reserve(kMaxMonitorRanges);
    BBCChannelIDList bands;
    // A slave connection takes every defined band, without the check against the radio bands and
    // whatever the user selected.
    if (IsSlaveSession()) {
        for (const BBCBand* band : bandDefinitions_) bands.AddUnique(band->GetID());
        if (GetSelectedPlans().empty()) GetSelectedPlans().AddAll(Settings().DefaultPlans());
    } else if (GetBandsFollowChannelPlan()) {
        CollectRequiredBandsOfSelectedPlans(bands);
    } else {
        // Works on a copy, so bands the radio cannot cover are dropped for this set-up and stay in
        // the user's selection.
        bands = GetSelectedBands();
        FilterBandsByRadioCoverage(bands);
    }
    // The fallback runs only when nothing is left, and it changes the user's selection, not just
    // this local list.
    if (bands.empty() && !UseDefaultPlans(bands)) return false;

    BuildMonitorRanges(bands, ranges);

    // Numbers run from 1 in definition order, whether or not the channels are registered now. With
    // skipRegistration they therefore agree with an earlier registration as long as the
    // definitions and their order are unchanged.
    std::int32_t number = 0;
    for (BBCChannel* channel : channelDefinitions_) {
        ++number;
        if (!skipRegistration) {
            orvex->addChannel(number, channel->GetRFRange().GetStartHz(), channel->GetRFRange().GetEndHz(),
                              channel->GetName().c_str());
        }
        channel->SetRuntimeId(number);
        // Holds every defined channel, so finding a number here does not show that the channel is
        // monitored.
        channelRuntimeMap_[number] = channel;
    }
    if (!ranges.empty() && !skipRegistration) {
        orvex->monitorBands(ranges.data(), static_cast<int>(ranges.size()));
    }

    // From here on the library's own answer counts, not the ranges asked for; the two may differ
    // in edges and number.
    const int monitoredCount = std::max(orvex->getMonitoredBandCount(), 0);
    libraryBands_.assign(static_cast<std::size_t>(monitoredCount), orvex::MonitoredBand());
    if (monitoredCount > 0) {
        const int filled = orvex->getMonitoredBands(libraryBands_.data(), monitoredCount);
        libraryBands_.resize(static_cast<std::size_t>(std::clamp(filled, 0, monitoredCount)));
    }
    // AssignMonitoredBands makes the first match the default band, so this order makes it the
    // lowest one. Entries with equal low edges keep the library's order.
    std::stable_sort(libraryBands_.begin(), libraryBands_.end(),
                     [](const orvex::MonitoredBand& a, const orvex::MonitoredBand& b) { return a.low < b.low; });

    const int channelCount = std::max(orvex->getChannelCount(), 0);
    libraryChannels_.assign(static_cast<std::size_t>(channelCount), Channel());
    if (channelCount > 0) {
        const int filled = orvex->getChannels(libraryChannels_.data(), channelCount);
        libraryChannels_.resize(static_cast<std::size_t>(std::clamp(filled, 0, channelCount)));
    }

    // The order matters: the default channel is sought inside the monitored bands, and the slave
    // plans are found from the monitored channels.
    AssignMonitoredBands(bands);
    AssignMonitoredChannels();
    CollectMonitoredGroups();
    if (IsSlaveSession()) CollectSlavePlans();
    DumpContents();
    return !ranges.empty();
}

// Adds to the list and then filters all of it, so bands the caller had put in may be dropped too.
// Before the definitions are loaded it returns false and leaves the list alone; true does not
// promise that a band remains.
bool BBCManager::CollectRequiredBandsOfSelectedPlans(BBCChannelIDList& list) {
    if (!initialised_) return false;
    const BBCChannelIDList plans = GetSelectedPlans();
    for (const BBCChannelizationID& id : plans) AddRequiredBandsOfPlan(id, list);
    FilterBandsByRadioCoverage(list);
    return true;
}

// A plan id without a definition adds nothing and raises no error, so a selection may name plans
// that the file no longer has.
void BBCManager::AddRequiredBandsOfPlan(const BBCChannelizationID& planId, BBCChannelIDList& list) {
    if (const BBCChannelPlan* plan = FindChannelPlanByIdText(planId.Text())) {
        list.AddAll(plan->GetRequiredBands());
    }
}

// Keeps a band when a single radio band covers it apart from a tenth of its width at each end. For
// a band of 2400 to 2500 MHz the tenth is 10 MHz, so a radio band of 2405 to 2495 MHz suffices, as
// it holds 2410 to 2490. Two radio bands that cover it only together do not count. Ids without a
// definition are dropped as well.
bool BBCManager::FilterBandsByRadioCoverage(BBCChannelIDList& list) {
    BBCChannelIDList kept;
    for (const BBCChannelizationID& id : list) {
        const BBCBand* band = FindBand(id);
        if (!band) continue;
        const BBCRFRange& range = band->GetRFRange();
        const std::int64_t tenth = range.GetSpanHz() / 10;
        for (const orvex::RfRange& radio : radioBands_) {
            if (range.GetStartHz() + tenth >= radio.low && range.GetEndHz() - tenth <= radio.high) {
                kept.AddUnique(id);
                break;
            }
        }
    }
    list = kept;
    return true;
}

// Overwrites the selection: the bands are made to follow the plans, and the selected plans become
// the default ones. Callers must accept losing the user's choice. False means that the radio
// covers none of the default plans' bands either.
bool BBCManager::UseDefaultPlans(BBCChannelIDList& list) {
    SetBandsFollowChannelPlan(true);
    BBCChannelIDList& selected = GetSelectedPlans();
    selected.clear();
    const BBCChannelIDList defaults = Settings().DefaultPlans();
    for (const BBCChannelizationID& id : defaults) {
        selected.AddUnique(id);
        AddRequiredBandsOfPlan(id, list);
    }
    FilterBandsByRadioCoverage(list);
    return !list.empty();
}

void BBCManager::BuildMonitorRanges(const BBCChannelIDList& list, std::vector<orvex::RfRange>& ranges) {
    for (const BBCChannelizationID& id : list) {
        const BBCBand* band = FindBand(id);
        if (!band) continue;
        // The limit counts ranges, not bands, so a band that matches no radio band takes up no
        // place. Going on instead of stopping gives each further band its own warning.
        if (static_cast<int>(ranges.size()) == kMaxMonitorRanges) {
            // The library takes at most this many ranges; the rest are not asked for.
            logWarn(LogHandle("bv.cons.bbc"), L"More than %d bands to monitor: %ls is not monitored.",
                    kMaxMonitorRanges, band->GetName().c_str());
            continue;
        }
        AddMonitorRange(band->GetRFRange().GetStartHz(), band->GetRFRange().GetEndHz(), ranges);
    }
}

// Adds one range at most, from the first radio band that matches; later ones are not tried. A band
// without a match adds nothing.
void BBCManager::AddMonitorRange(std::int64_t startHz, std::int64_t endHz, std::vector<orvex::RfRange>& ranges) {
    const std::int64_t centre = (startHz + endHz) / 2;
    const std::int64_t tenth = (endHz - startHz) / 10;
    for (const orvex::RfRange& radio : radioBands_) {
        bool match = false;
        // For a band of 2400 to 2500 MHz and a radio band of 2400 to 2440, the radio's width is
        // just within the narrow limit. Its centre, 2420, lies between 2410 and 2490, so it
        // matches, though the band's own centre of 2450 lies outside the radio band. The wide rule
        // would have refused it.
        if (radio.high - radio.low <= kNarrowRadioBandHz) {
            const std::int64_t radioCentre = (radio.low + radio.high) / 2;
            match = radioCentre >= startHz + tenth && radioCentre <= endHz - tenth;
        } else {
            // A wide radio band may span several bands, so its own centre says little; here the
            // centre of the wanted band must lie strictly inside it.
            match = radio.low < centre && centre < radio.high;
        }
        if (match) {
            // Cut to the part both share, so nothing outside the radio band is asked for. In the
            // example above this leaves 2400 to 2440 MHz.
            ranges.emplace_back(std::max(startHz, radio.low), std::min(endHz, radio.high), nullptr);
            return;
        }
    }
}

// A monitored range belongs to a listed band when its middle lies strictly between the band's
// edges, so the edges themselves may differ. A range of 2402 to 2482 MHz has its middle at 2442
// and fits a band of 2400 to 2500.
void BBCManager::AssignMonitoredBands(const BBCChannelIDList& list) {
    monitoredBands_.clear();
    bool first = true;
    for (const orvex::MonitoredBand& monitored : libraryBands_) {
        const std::int64_t middle = (monitored.low + monitored.high) / 2;
        for (const BBCChannelizationID& id : list) {
            BBCBand* band = FindBand(id);
            if (!band || !(band->GetRFRange().GetStartHz() < middle && middle < band->GetRFRange().GetEndHz())) {
                continue;
            }
            // The definition takes over the edges really monitored, which later range checks then
            // use. They are set before the name is renewed, because the name is made from the
            // range.
            band->GetRFRange().SetStartEnd(monitored.low, monitored.high);
            band->SetRuntimeId(monitored.getId());
            band->UpdateNameFromRange();
            bandRuntimeMap_[monitored.getId()] = band;
            monitoredBands_.push_back(band);
            if (first) {
                // Copied after the edges, id and name are set, so the default carries the
                // monitored values. Being a copy, it does not follow later changes to the band.
                defaultBand_ = *band;
                first = false;
            }
        }
    }
}

void BBCManager::AssignMonitoredChannels() {
    monitoredChannels_.clear();
    BBCChannelIDList plans;
    if (IsSlaveSession()) {
        // On a slave connection the fixed plans found in the definitions decide, and the user's
        // selected plans are not consulted.
        for (const BBCChannelPlan* plan : planDefinitions_) {
            if (isSlavePlan(plan->GetID())) plans.push_back(plan->GetID());
        }
    } else {
        plans = GetSelectedPlans();
    }
    for (const BBCChannelizationID& planId : plans) {
        const BBCChannelPlan* plan = FindChannelPlanByIdText(planId.Text());
        if (!plan) continue;
        for (const BBCChannelizationID& channelId : plan->GetChannelIds()) {
            BBCChannel* channel = FindChannel(channelId);
            if (!channel) continue;
            for (const Channel& record : libraryChannels_) {
                // Both edges must agree exactly with a channel the library reports; names and
                // runtime ids play no part. A channel whose definition differs by 1 Hz is not
                // taken as monitored.
                if (record.low == channel->GetRFRange().GetStartHz() && record.high == channel->GetRFRange().GetEndHz()) {
                    monitoredChannels_.push_back(channel);
                }
            }
        }
    }
    // Bands form the outer loop, so the lowest band that holds a monitored channel decides, even
    // if a channel of a higher band comes first in the plans. When no channel lies within a band,
    // the default stays as it was.
    for (const BBCBand* band : monitoredBands_) {
        for (const BBCChannel* channel : monitoredChannels_) {
            if (channel->GetRFRange().IsWithin(band->GetRFRange())) {
                defaultChannel_ = *channel;
                return;
            }
        }
    }
}

// Needs the monitored channels in place first, because each group is asked how many of its
// channels are monitored; one is enough.
void BBCManager::CollectMonitoredGroups() {
    monitoredGroups_.clear();
    for (BBCChannelGroup* group : groupDefinitions_) {
        if (group->CountMonitoredChannels() >= 1) monitoredGroups_.push_back(group);
    }
}

void BBCManager::CollectSlavePlans() {
    slavePlans_.clear();
    for (const BBCChannelPlan* plan : planDefinitions_) {
        if (!isSlavePlan(plan->GetID())) continue;
        for (const BBCChannel* channel : monitoredChannels_) {
            // Ranges are compared rather than ids, so a plan also counts when it lists the same
            // frequencies under another channel id. The loop runs on after a hit, hence AddUnique.
            if (PlanHasChannelWithSameRange(channel->GetID(), plan->GetID())) {
                slavePlans_.AddUnique(plan->GetID());
            }
        }
    }
}

void BBCManager::DumpContents() const {
    BTraceLog trace(1, trace::kBandChannel);
    // Leaves before any list is walked, so a set-up without tracing does not pay for the dump.
    if (!trace.IsEnabled()) return;
    // The selection getters are not const. The cast is there only to call them, and the lists are
    // just read.
    auto& self = const_cast<BBCManager&>(*this);
    trace.Printf(L"--- BBCManager Current contents: ---\n");
    trace.Printf(L" ORVEX Supported Bands:\n");
    for (const orvex::RfRange& radio : radioBands_) {
        // The casts make the arguments fit %lld on platforms where std::int64_t is not long long;
        // a variadic call converts nothing by itself.
        trace.Printf(L"  Orvex Supported Band Frequency %lld to %lld\n", static_cast<long long>(radio.low),
                     static_cast<long long>(radio.high));
    }
    trace.Printf(L" Band Follow Channel Plans? %d:\n", GetBandsFollowChannelPlan() ? 1 : 0);
    trace.Printf(L" User-Requested Bands (may be ignored if bands follow ch plans):\n");
    for (const BBCChannelizationID& id : self.GetSelectedBands()) {
        if (const BBCBand* band = FindBand(id)) {
            trace.Printf(L"  Requested Band Def %ls Frequency %lld to %lld \n", band->GetName().c_str(),
                         static_cast<long long>(band->GetRFRange().GetStartHz()),
                         static_cast<long long>(band->GetRFRange().GetEndHz()));
        }
    }
    trace.Printf(L" User-Requested Channel Plans :\n");
    for (const BBCChannelizationID& id : self.GetSelectedPlans()) {
        if (const BBCChannelPlan* plan = FindChannelPlanByIdText(id.Text())) {
            trace.Printf(L"  Requested Channel Plan Def %ls\n", plan->GetName().c_str());
            plan->DumpRequiredBands();
        }
    }
    trace.Printf(L"User-Edited Channel Plans Contents (each may not be Selected at this time)\n");
    for (const BBCChannelPlan* plan : planDefinitions_) {
        if (plan->IsUserEdited()) plan->DumpChannels();
    }
    trace.Printf(L" ORVEX Monitored Bands:\n");
    for (const orvex::MonitoredBand& band : libraryBands_) {
        trace.Printf(L"  Orvex Monitored Band %lld to %lld with runtime ID %d\n", static_cast<long long>(band.low),
                     static_cast<long long>(band.high), band.getId());
    }
    trace.Printf(L" BBCManager Monitored Bands:\n");
    for (const BBCBand* band : monitoredBands_) {
        // Set to 0 beforehand because the result of GetRuntimeId is not checked before the value
        // is printed.
        std::int32_t runtimeId = 0;
        band->GetRuntimeId(runtimeId);
        trace.Printf(L"  Monitored Band Def %ls Frequency %lld to %lld runtime id %d\n", band->GetName().c_str(),
                     static_cast<long long>(band->GetRFRange().GetStartHz()),
                     static_cast<long long>(band->GetRFRange().GetEndHz()), runtimeId);
    }
    trace.Printf(L" BBCManager Monitored Channels:\n");
    for (const BBCChannel* channel : monitoredChannels_) {
        std::int32_t runtimeId = 0;
        channel->GetRuntimeId(runtimeId);
        trace.Printf(L"  Monitored Channel Def %ls Frequency %lld to %lld runtime id %d\n",
                     channel->GetName().c_str(), static_cast<long long>(channel->GetRFRange().GetStartHz()),
                     static_cast<long long>(channel->GetRFRange().GetEndHz()), runtimeId);
    }
    trace.Printf(L" Running With LBR returns: %d\n", IsRunningWithLBR() ? 1 : 0);
    // size() is wider than int on 64-bit platforms, so the counts are cast to fit %d.
    trace.Printf(L" Channel definitions currently loaded (count): %d\n", static_cast<int>(channelDefinitions_.size()));
    trace.Printf(L" Band definitions currently loaded (count): %d\n", static_cast<int>(bandDefinitions_.size()));
    trace.Printf(L" Channel Plan definitions currently loaded (count): %d\n", static_cast<int>(planDefinitions_.size()));
    trace.Printf(L" --- end of BBC Manager ----\n");
}
