#pragma once

#include "kestrane/src/snmp/BSNMPTrapGenerator.h"
#include "kestrane/src/snmp/InterfererAlarmEntry.h"
#include "kestrane/src/snmp/SnmpInterferer.h"
#include "kestrane/src/snmp/SnmpSettingsListener.h"

#include <memory>
#include <string>
#include <vector>

class BFilterInterferers;
class BSettingsContainerSNMP;
class SnmpConsole;

// Turns the interferer notifications of the devices view into traps for one management
// station: an alarm when an active interferer passes the filter, a clear when an alarmed one
// goes away or alarms are withdrawn. Everything runs on the user-interface thread.
class BSnmpManager : public SnmpSettingsListener {
public:
    static constexpr int kAlarmThreshold = 0; // hits before an alarm is considered

    // Registers as the settings' listener and acts on the settings once.
    BSnmpManager(SnmpConsole& console, BSettingsContainerSNMP& settings,
                 uint16_t trapSourcePort = BSNMPTrapGenerator::kSourcePort);
    ~BSnmpManager() override;
    BSnmpManager(const BSnmpManager&) = delete;
    BSnmpManager& operator=(const BSnmpManager&) = delete;

    // A new or updated interferer record; null is ignored.
    void OnInterferer(const SnmpInterferer* interferer);
    virtual void OnRunningChanged(bool running);
    void OnSettingsChanged() override;

    bool IsTrapGateOpen() const { return trapGate_; }
    const std::wstring& GetTrapTarget() const { return trapTarget_; }
    const std::vector<std::unique_ptr<InterfererAlarmEntry>>& Entries() const { return entries_; }

private:
    InterfererAlarmEntry* FindEntry(uint64_t uniqueId);
    void ConsiderInterferer(InterfererAlarmEntry& entry, const SnmpInterferer& interferer, BFilterInterferers* filter);
    void OnMajorStateChange();
    void ClearOutstandingAlarms();
    void DeleteAllEntries();
    void UpdateTrapGate(bool on);

    SnmpConsole& console_;
    BSettingsContainerSNMP& settings_;
    bool trapGate_ = false;       // traps may be sent now
    std::wstring trapTarget_;     // the target the manager last acted on
    std::vector<std::unique_ptr<InterfererAlarmEntry>> entries_; // tracked, in order of first notice
    BSNMPTrapGenerator generator_;
};
