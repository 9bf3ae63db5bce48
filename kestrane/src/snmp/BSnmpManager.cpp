/*
 * Tracks interferers and decides when an alarm or clear trap goes to the management station.
 * Notices create, count and remove entries; an active one is passed through the filter while the
 * trap gate is open, and its alarmed flag keeps it from being alarmed twice. Stream and settings
 * changes withdraw alarms and set the gate anew. Clears are sent to trapTarget_, so alarms must be
 * withdrawn before the target changes or the entries are deleted.
 */
#include "kestrane/src/snmp/BSnmpManager.h"

#include "kestrane/src/snmp/BFilterInterferers.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpConsole.h"

#include <algorithm>

namespace {

const char* const kTrapsDuringPlayback = "Traps_During_JRF_Play";

// The cast makes the argument match %llx on platforms where uint64_t is unsigned long.
unsigned long long Uid(uint64_t id)
{
    return static_cast<unsigned long long>(id);
}

} // namespace

BSnmpManager::BSnmpManager(SnmpConsole& console, BSettingsContainerSNMP& settings, uint16_t trapSourcePort)
    : console_(console), settings_(settings), generator_(console, settings, trapSourcePort)
{
    console_.Trace("BSnmpManager Creation.\n");
    settings_.SetListener(this);
    OnSettingsChanged();
}

BSnmpManager::~BSnmpManager()
{
    // Clears need the entries and the generator, so they go out before either is gone.
    ClearOutstandingAlarms();
    DeleteAllEntries();
    // Another listener may have been set since; that one is left in place.
    if (settings_.GetListener() == this)
        settings_.SetListener(nullptr);
    console_.Trace("BSnmpManager Released.\n");
}

InterfererAlarmEntry* BSnmpManager::FindEntry(uint64_t uniqueId)
{
    for (const auto& entry : entries_)
        if (entry->uniqueId == uniqueId)
            return entry.get();
    return nullptr;
}

void BSnmpManager::OnInterferer(const SnmpInterferer* interferer)
{
    if (!interferer)
        return;
    console_.Tracef("Snmp notified of interferer %llx.\n", Uid(interferer->uniqueId));
    InterfererAlarmEntry* entry = FindEntry(interferer->uniqueId);
    if (!entry) {
        // An inactive interferer that was never tracked has no alarm to clear.
        if (interferer->status == 0)
            return;
        auto made = std::make_unique<InterfererAlarmEntry>();
        made->uniqueId = interferer->uniqueId;
        const auto analysis = console_.GetAnalysis();
        made->initTime = analysis ? analysis->GetInitTime() : 0;
        entry = made.get();
        entries_.push_back(std::move(made));
    }
    if (interferer->status != 0) {
        // Counted even with the gate closed, so tracking goes on while traps are off.
        ++entry->hitCount;
        if (trapGate_)
            ConsiderInterferer(*entry, *interferer, nullptr);
        return;
    }
    if (entry->alarmed)
        generator_.SendClearTrap(trapTarget_, *entry);
    // Entries are held by pointer, so the address found above still identifies the entry, however
    // the vector has grown.
    entries_.erase(std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.get() == entry; }));
}

void BSnmpManager::ConsiderInterferer(InterfererAlarmEntry& entry, const SnmpInterferer& interferer,
                                      BFilterInterferers* filter)
{
    console_.Tracef("Snmp considering Interferer %llx.\n", Uid(interferer.uniqueId));
    // The count is raised before this test, so with a threshold of 0 the first notice already
    // qualifies. Testing alarmed here also spares building a filter for interferers already
    // reported.
    if (entry.hitCount < kAlarmThreshold || entry.alarmed)
        return;
    std::unique_ptr<BFilterInterferers> own;
    // A single notice builds its own filter; a pass over many interferers hands in one to share.
    if (!filter) {
        own = std::make_unique<BFilterInterferers>(console_, settings_, true);
        filter = own.get();
    }
    if (!filter->Passes(entry, interferer))
        return;
    // Must precede the trap, which is built from the entry.
    filter->CopyTopAps(entry);
    // Alarmed whether or not the trap went out: a target that does not resolve is not looked up
    // again at every notice (on the user-interface thread), and nothing is retried.
    generator_.SendAlarmTrap(trapTarget_, entry, interferer);
    entry.alarmed = true;
}

void BSnmpManager::OnMajorStateChange()
{
    const auto analysis = console_.GetAnalysis();
    if (!analysis)
        return;
    console_.Trace("Snmp major state change sending traps for multiple interferers \n");
    BFilterInterferers filter(console_, settings_, true);
    auto buffer = analysis->OpenInterferers();
    if (!buffer)
        return;
    const int count = buffer->Count();
    if (count <= 0)
        return;
    // Only interferers already tracked are considered; this pass adds no entries and raises no hit
    // counts.
    for (const SnmpInterferer& interferer : buffer->Copy(count))
        if (InterfererAlarmEntry* entry = FindEntry(interferer.uniqueId))
            ConsiderInterferer(*entry, interferer, &filter);
}

void BSnmpManager::ClearOutstandingAlarms()
{
    console_.Trace("Snmp - clearing outstanding alarms as needed.\n");
    for (const auto& entry : entries_) {
        if (entry->alarmed) {
            generator_.SendClearTrap(trapTarget_, *entry);
            // Lets the same interferer raise a new alarm later, for instance at a new target.
            entry->alarmed = false;
        }
    }
}

void BSnmpManager::DeleteAllEntries()
{
    entries_.clear();
}

void BSnmpManager::OnRunningChanged(bool running)
{
    console_.Tracef("BSnmpManager detects stream state change %d \n", running ? 1 : 0);
    // Clears first: deleting entries sends nothing, and the station would keep alarms nobody
    // withdraws.
    ClearOutstandingAlarms();
    DeleteAllEntries();
    if (running && settings_.GetSendTraps()) {
        UpdateTrapGate(true);
    } else {
        ClearOutstandingAlarms();
        UpdateTrapGate(false);
    }
}

void BSnmpManager::OnSettingsChanged()
{
    console_.Tracef("Snmp traps current setting: %d \n", settings_.GetSendTraps() ? 1 : 0);
    if (!settings_.GetSendTraps()) {
        // Entries stay tracked, so after traps are turned on again an interferer can alarm at its
        // next notice.
        ClearOutstandingAlarms();
        UpdateTrapGate(false);
        return;
    }
    UpdateTrapGate(true);
    // During construction trapTarget_ is still empty, so a configured target counts as a change,
    // but with no entries yet nothing is sent.
    if (settings_.GetTrapTarget() != trapTarget_) {
        ClearOutstandingAlarms(); // the clears go to the old target
        trapTarget_ = settings_.GetTrapTarget();
        OnMajorStateChange();
    }
}

// A request to open is granted only if the console's state allows it; a request to close always
// succeeds.
void BSnmpManager::UpdateTrapGate(bool on)
{
    if (!on) {
        trapGate_ = false;
        console_.Trace("Snmp traps off requested.\n");
        return;
    }
    switch (console_.GetState()) {
    case SnmpConsole::Playback: {
        uint32_t value = 0;
        // Playback needs the user value to be readable and non-zero; a missing one keeps the gate
        // closed.
        trapGate_ = console_.ReadUserDword(kTrapsDuringPlayback, value) && value != 0;
        console_.Tracef("Snmp traps: BV in playback state (%d)\n", trapGate_ ? 1 : 0);
        break;
    }
    case SnmpConsole::Live:
    case SnmpConsole::Recording:
        trapGate_ = true;
        console_.Trace("Snmp traps on.\n");
        break;
    default:
        trapGate_ = false;
        console_.Trace("Snmp traps: BV in disconnected state\n");
        break;
    }
}
