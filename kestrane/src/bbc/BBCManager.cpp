/*
 * Owns the band, channel, plan and group definitions and answers lookups on them for the rest of
 * the program. The definition lists own the objects; the id maps, runtime id maps and monitored
 * lists point to the same objects and must be emptied with them. Init loads the definitions, and
 * several queries answer with nothing until it has succeeded. Selections live in the settings and
 * are chosen by the band type of the current session's analysis instance.
 */
#include "kestrane/src/bbc/BBCManager.h"

#include "common/AppFolders.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/bbc/BBCChannelGroup.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCSessionSource.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <atomic>
#include <mutex>

namespace {

// Guards the instance pointer while it is made, replaced or deleted. The reference handed out is
// used after the lock is gone, so this does not protect the catalogue's contents.
std::mutex gInstanceMutex;
BBCManager* gInstance = nullptr;
// A catalogue was made by Instance before: a second one means one was released too early.
std::atomic<bool> gEverCreated{false};

const LogHandle& bbcLog() {
    static const LogHandle log("bv.cons.bbc");
    return log;
}

BBCManager* makeInstance(BLocalSettings& settings, std::wstring definitionsPath) {
    // The exchange sets the flag and returns its old value, so the first creation is silent and
    // each later one warns, including one made after Release.
    if (gEverCreated.exchange(true)) {
        logWarn(bbcLog(), L"DOUBLE BBCManager CREATION detected.");
    }
    auto* made = new BBCManager(settings, std::move(definitionsPath));
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager CREATION (%p).\n", static_cast<void*>(made));
    return made;
}

// Accepts the catalogue's list classes because each derives from std::list of pointers. The list
// is cleared at the end so that no pointer to a deleted object remains.
template <typename T> void deleteGuarded(std::list<T*>& list, const wchar_t* warning) {
    for (T* item : list) {
        try {
            delete item;
        } catch (...) {
            logWarn(bbcLog(), L"%ls", warning);
        }
    }
    list.clear();
}

} // namespace

BBCManager& BBCManager::Instance() {
    std::lock_guard guard(gInstanceMutex);
    if (!gInstance) {
        // The empty path makes the constructor choose the default definitions file. The
        // definitions are not loaded here; that is left to Init.
        gInstance = makeInstance(BLocalSettings::Instance(), {});
    }
    return *gInstance;
}

BBCManager& BBCManager::CreateInstance(BLocalSettings& settings, std::wstring definitionsPath) {
    std::lock_guard guard(gInstanceMutex);
    // The old catalogue goes first, and with it every definition it owned, so references and
    // pointers taken from it must no longer be used.
    delete gInstance;
    gInstance = makeInstance(settings, std::move(definitionsPath));
    return *gInstance;
}

void BBCManager::Release() {
    std::lock_guard guard(gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

BBCManager::BBCManager(BLocalSettings& settings, std::wstring definitionsPath)
    : settings_(&settings), definitionsPath_(std::move(definitionsPath)) {
    if (definitionsPath_.empty()) {
        definitionsPath_ = getAppFolder(0) + L"/" + kDefinitionsFileName;
    }
    // The default band and channel are members, not list entries, so no Add method gives them
    // their catalogue.
    defaultBand_.SetCatalogue(this);
    defaultChannel_.SetCatalogue(this);
}

BBCManager::~BBCManager() {
    Reset();
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager RELEASED (%p).\n", static_cast<void*>(this));
}

bool BBCManager::Init() {
    // A repeated call does not load again. After a failed load the flag stays false, so the next
    // call makes another attempt.
    if (initialised_) return true;
    initialised_ = LoadDefinitions();
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager init manager: %d\n", initialised_ ? 1 : 0);
    return initialised_;
}

void BBCManager::Reset() {
    // The maps hold plain pointers to the definitions and own nothing, so clearing them frees no
    // object.
    bandMap_.clear();
    channelMap_.clear();
    planMap_.clear();
    groupMap_.clear();
    channelRuntimeMap_.clear();
    bandRuntimeMap_.clear();
    // The monitored lists point into the definitions: empty them before the definitions go.
    monitoredBands_.clear();
    monitoredChannels_.clear();
    monitoredGroups_.clear();
    deleteGuarded(bandDefinitions_, L"Warning: BBCManager exception deleting band defintion.\n");
    deleteGuarded(channelDefinitions_, L"Warning: BBCManager exception deleting channel defintion.\n");
    deleteGuarded(groupDefinitions_, L"Warning: BBCManager exception deleting channel group defintion.\n");
    deleteGuarded(planDefinitions_, L"Warning: BBCManager exception deleting channel plan defintion.\n");
    libraryBands_.clear();
    libraryChannels_.clear();
    radioBands_.clear();
    // Lets the next Init load the definitions again.
    initialised_ = false;
}

// ---- session ----

std::shared_ptr<Orvex> BBCManager::CurrentOrvex() const { return session_ ? session_->GetOrvex() : nullptr; }

bool BBCManager::IsSlaveSession() const { return session_ && session_->IsSlave(); }

int BBCManager::GetBandType() const {
    const std::shared_ptr<Orvex> orvex = CurrentOrvex();
    // With no session or no analysis instance the type is RFID, and the selection getters then
    // return the RFID lists.
    return orvex && orvex->isWifiCapable() ? BBCSettings::kWifi : BBCSettings::kRfid;
}

bool BBCManager::HandleOrvexShutdown() {
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager::HandleOrvexShutdown() called.\n");
    return true;
}

// ---- selections ----

BBCSettings& BBCManager::Settings() const {
    if (BBCSettings* section = settings_->GetSectionAs<BBCSettings>(BLocalSettings::Section::Channel)) {
        return *section;
    }
    // Without a channel section the selection lives only as long as the catalogue.
    auto& self = const_cast<BBCManager&>(*this);
    // Made on first need, even from const methods, hence the cast above; later calls return the
    // same object, so a selection is not lost between calls.
    if (!self.fallbackSettings_) self.fallbackSettings_ = std::make_unique<BBCSettings>();
    return *self.fallbackSettings_;
}

// Returns the stored list itself, so a change by the caller changes the selection directly.
BBCChannelIDList& BBCManager::GetSelectedPlans() { return Settings().SelectedPlans(GetBandType()); }

BBCChannelIDList& BBCManager::GetSelectedBands() { return Settings().SelectedBands(GetBandType()); }

// A slave session works on a separate list, which leaves the user's own selection unchanged.
BBCChannelIDList& BBCManager::GetActivePlans() { return IsSlaveSession() ? slavePlans_ : GetSelectedPlans(); }

bool BBCManager::GetBandsFollowChannelPlan() const {
    // Without an analysis instance the answer is true whatever the settings hold, and the setter
    // below ignores the call, so no value is stored under the fallback band type.
    if (!CurrentOrvex()) return true;
    return Settings().GetBandsFollowChannelPlan(GetBandType());
}

void BBCManager::SetBandsFollowChannelPlan(bool follow) {
    if (!CurrentOrvex()) return;
    Settings().SetBandsFollowChannelPlan(GetBandType(), follow);
}

bool BBCManager::SetNewCustomChannelPlanChannels(const wchar_t* planIdText, const BBCChannelIDList& channels) {
    BTraceLog(1, trace::kBandChannel)
        .Printf(L"BBCManager SetNewCustomChannelPlanChannels plan id %ls.\n", planIdText ? planIdText : L"");
    if (!planIdText) return false;
    const BBCChannelizationID id(planIdText);
    // The text is used as the map key as it stands, so it must be in the canonical lower-case form
    // to find the plan.
    BBCChannelPlan* plan = FindChannelPlanByIdText(planIdText);
    if (!plan) return false;
    // Replaces the whole channel list; nothing of the earlier choice is merged in.
    plan->GetChannelIds() = channels;
    // Chosen by the user: kept in the settings file, not only until the program ends.
    plan->SetUserEdited(true);
    // An existing pending entry for the plan is overwritten, so choosing channels twice leaves one
    // entry with the later choice.
    bool matched = false;
    for (BBCSettings::tempCustomChannelInfo_tag& entry : Settings().PendingCustomPlans()) {
        if (entry.planId == id) {
            entry.channelIds = channels;
            matched = true;
        }
    }
    if (!matched) {
        Settings().PendingCustomPlans().push_back({id, channels});
    }
    plan->DumpChannels();
    return true;
}

// ---- definitions ----

void BBCManager::AddBandDefinition(BBCBand* band) {
    // The catalogue takes ownership: the object must come from new and is deleted in Reset.
    band->SetCatalogue(this);
    bandDefinitions_.push_back(band);
    // If a second band has the same id, the map leads to the later one while the list keeps both,
    // so both are still deleted.
    bandMap_[band->GetID().Text()] = band;
}

void BBCManager::AddChannelDefinition(BBCChannel* channel) {
    channel->SetCatalogue(this);
    channelDefinitions_.push_back(channel);
    channelMap_[channel->GetID().Text()] = channel;
}

// The plan must be added before AddChannelToPlan or AddRequiredBandToPlan is called for it, as
// both find it through this map.
void BBCManager::AddChannelPlanDefinition(BBCChannelPlan* plan) {
    plan->SetCatalogue(this);
    planDefinitions_.push_back(plan);
    planMap_[plan->GetID().Text()] = plan;
}

void BBCManager::AddChannelGroupDefinition(BBCChannelGroup* group) {
    group->SetCatalogue(this);
    groupDefinitions_.push_back(group);
    groupMap_[group->GetID().Text()] = group;
}

bool BBCManager::AddChannelToPlan(const std::wstring& planIdText, const std::wstring& channelIdText) {
    BBCChannelizationID planId, channelId;
    // Parsing both ids first turns any letter case into the canonical key and rejects malformed
    // text before the plan is touched.
    if (!planId.Parse(planIdText) || !channelId.Parse(channelIdText)) return false;
    BBCChannelPlan* plan = FindChannelPlanByIdText(planId.Text());
    if (!plan) return false;
    // The channel need not be defined yet, and a repeated id is listed again.
    plan->GetChannelIds().push_back(channelId);
    return true;
}

bool BBCManager::AddRequiredBandToPlan(const std::wstring& planIdText, const std::wstring& bandIdText) {
    BBCChannelizationID planId, bandId;
    if (!planId.Parse(planIdText) || !bandId.Parse(bandIdText)) return false;
    BBCChannelPlan* plan = FindChannelPlanByIdText(planId.Text());
    if (!plan) return false;
    // Like the channels, the band is stored as an id without checking that it is defined.
    plan->GetRequiredBands().push_back(bandId);
    return true;
}

namespace {

// Uses find rather than the index operator, which would insert a null entry for an unknown id.
template <typename T> T* findIn(const std::map<std::wstring, T*>& map, const std::wstring& text) {
    const auto it = map.find(text);
    return it == map.end() ? nullptr : it->second;
}

} // namespace

BBCBand* BBCManager::FindBand(const BBCChannelizationID& id) const { return findIn(bandMap_, id.Text()); }

BBCChannel* BBCManager::FindChannel(const BBCChannelizationID& id) const { return findIn(channelMap_, id.Text()); }

BBCChannelGroup* BBCManager::FindChannelGroup(const BBCChannelizationID& id) const {
    return findIn(groupMap_, id.Text());
}

// Compares the text exactly, without parsing it: upper-case digits find nothing, whereas FindBand
// always passes canonical text.
BBCBand* BBCManager::FindBandByIdText(const std::wstring& text) const { return findIn(bandMap_, text); }

BBCChannelPlan* BBCManager::FindChannelPlanByIdText(const std::wstring& text) const { return findIn(planMap_, text); }

bool BBCManager::PlanHasChannelWithSameRange(const BBCChannelizationID& channelId,
                                             const BBCChannelizationID& planId) const {
    const BBCChannel* channel = FindChannel(channelId);
    const BBCChannelPlan* plan = FindChannelPlanByIdText(planId.Text());
    // False also when either id is unknown.
    return channel && plan && plan->HasChannelWithSameRange(*channel);
}

bool BBCManager::IsRunningWithLBR() const {
    if (!initialised_) return false;
    for (const orvex::RfRange& radio : radioBands_) {
        // One radio range must cover 902 to 928 MHz on its own: 900-930 MHz qualifies, while
        // 902-915 and 915-928 MHz together do not.
        if (radio.low <= 902'000'000 && radio.high >= 928'000'000) return true;
    }
    return false;
}

// ---- monitoring state ----

bool BBCManager::IsMonitored(const BBCChannelizationID& id) const {
    // Checks channels and then bands, so one call serves either kind of id.
    for (const BBCChannel* channel : monitoredChannels_) {
        if (channel->GetID() == id) return true;
    }
    for (const BBCBand* band : monitoredBands_) {
        if (band->GetID() == id) return true;
    }
    return false;
}

BBCChannel* BBCManager::FindMonitoredChannelByRuntimeId(std::int32_t runtimeId) const {
    if (!initialised_) return nullptr;
    // Looks up with find, so an unknown runtime id gives null and adds nothing to the map.
    const auto it = channelRuntimeMap_.find(runtimeId);
    return it == channelRuntimeMap_.end() ? nullptr : it->second;
}

bool BBCManager::GetMonitoredChannelId(std::int32_t runtimeId, BBCChannelizationID& id) const {
    const BBCChannel* channel = FindMonitoredChannelByRuntimeId(runtimeId);
    if (!channel) return false;
    // Written only on success; on failure the caller's id keeps its value.
    id = channel->GetID();
    return true;
}

BBCBand* BBCManager::FindMonitoredBandByRuntimeId(std::int32_t runtimeId) const {
    const auto it = bandRuntimeMap_.find(runtimeId);
    return it == bandRuntimeMap_.end() ? nullptr : it->second;
}

bool BBCManager::GetBandRuntimeId(const BBCChannelizationID& bandId, std::int32_t& runtimeId) const {
    const BBCBand* band = FindBand(bandId);
    // False both for an unknown band and for a known one that has no runtime id yet; the output is
    // then unchanged.
    return band && band->GetRuntimeId(runtimeId);
}

bool BBCManager::GetRuntimeId(const BBCChannelizationID& id, std::int32_t& runtimeId) const {
    if (const BBCChannel* channel = FindChannel(id)) return channel->GetRuntimeId(runtimeId);
    if (const BBCBand* band = FindBand(id)) return band->GetRuntimeId(runtimeId);
    // For an id that is neither channel nor band, the output still gets a fallback, the first
    // library band's id or kNoBandRuntimeId, although the result is false. A known object without
    // a runtime id leaves the output alone.
    runtimeId = libraryBands_.empty() ? kNoBandRuntimeId : libraryBands_.front().getId();
    return false;
}

BBCChannel* BBCManager::FindNearestChannel(std::int64_t frequencyHz, bool monitoredOnly) const {
    if (!initialised_) return nullptr;
    const BBCChannelList& list = monitoredOnly ? monitoredChannels_ : channelDefinitions_;
    BBCChannel* nearest = nullptr;
    std::int64_t best = 0;
    for (BBCChannel* channel : list) {
        const std::int64_t distance = channel->GetRFRange().DistanceFromCenter(frequencyHz);
        // The first channel is taken whatever its distance, since best starts at 0. The strict
        // comparison keeps the earlier of two equals: distances 5, 3, 3 select the second channel.
        if (!nearest || distance < best) {
            nearest = channel;
            best = distance;
        }
    }
    return nearest;
}

BBCChannel* BBCManager::FindMonitoredChannelByName(const std::wstring& name) const {
    for (BBCChannel* channel : monitoredChannels_) {
        // Names need not be unique; the first match in list order is returned.
        if (channel->GetName() == name) return channel;
    }
    return nullptr;
}

BBCBand* BBCManager::FindMonitoredBandByName(const std::wstring& name) const {
    for (BBCBand* band : monitoredBands_) {
        // Compares with the present name, which UpdateNameFromRange may have replaced, so a name
        // taken from the definitions may no longer match.
        if (band->GetName() == name) return band;
    }
    return nullptr;
}

BBCBand* BBCManager::FindMonitoredBandByFrequency(std::int64_t frequencyHz) const {
    for (BBCBand* band : monitoredBands_) {
        // Where monitored bands overlap, the one listed first is returned.
        if (band->GetRFRange().Contains(frequencyHz)) return band;
    }
    return nullptr;
}

// ---- property-grid lists ----

void BBCManager::FillChannelConstraints(std::vector<std::wstring>& constraints, bool channelsOnly) const {
    // Cleared before the check, so an uninitialised catalogue gives an empty list, not the
    // caller's old entries.
    constraints.clear();
    if (!initialised_) return;
    for (const BBCBand* band : monitoredBands_) {
        if (!channelsOnly) constraints.push_back(band->GetName());
        for (const BBCChannel* channel : monitoredChannels_) {
            // Channels come right after the band that holds them. One that lies within two
            // monitored bands is listed under both, and one that lies within none is left out.
            if (channel->GetRFRange().IsWithin(band->GetRFRange())) constraints.push_back(channel->GetName());
        }
    }
}

void BBCManager::FillBandConstraints(std::vector<std::wstring>& constraints) const {
    // Old entries go first, so repeated calls do not pile up names.
    constraints.clear();
    for (const BBCBand* band : monitoredBands_) constraints.push_back(band->GetName());
}
