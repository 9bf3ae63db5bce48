#pragma once

#include "kestrane/src/snmp/InterfererAlarmEntry.h"
#include "kestrane/src/snmp/SnmpBss.h"
#include "kestrane/src/snmp/SnmpChannelSummary.h"
#include "kestrane/src/snmp/SnmpInterferer.h"

#include <memory>
#include <vector>

class BSettingsContainerSNMP;
class SnmpChannelSummaryBuffer;
class SnmpConsole;
class SnmpInterfererBuffer;

// Decides whether a classified interferer is worth reporting to a management station, against a
// snapshot of the analysis library's state taken when the filter is made (channel summaries,
// all interferers, the five strongest active Wi-Fi networks). Short-lived: made, asked, dropped.
class BFilterInterferers {
public:
    static constexpr std::size_t kTopAps = 5;

    BFilterInterferers(SnmpConsole& console, const BSettingsContainerSNMP& settings, bool takeSnapshot = true);
    virtual ~BFilterInterferers();
    BFilterInterferers(const BFilterInterferers&) = delete;
    BFilterInterferers& operator=(const BFilterInterferers&) = delete;

    // True when the interferer passes every enabled check; fills the entry's check fields.
    bool Passes(InterfererAlarmEntry& entry, const SnmpInterferer& interferer);
    void CopyTopAps(InterfererAlarmEntry& entry) const;

    static bool SharesChannel(const SnmpInterferer& interferer, int runtimeChannelId);
    static TopApEntry MakeTopApEntry(const SnmpBss& bss);

    const std::vector<TopApEntry>& TopAps() const { return topAps_; }

private:
    void BuildSnapshot();
    void ReleaseSnapshot();
    // The number of the monitored channel with that runtime id, or false when it is none.
    bool MonitoredChannelNumber(int runtimeChannelId, int& number);
    void Fail(const SnmpInterferer& interferer, const char* check);

    SnmpConsole& console_;
    const BSettingsContainerSNMP& settings_;
    std::unique_ptr<SnmpChannelSummaryBuffer> summaryBuffer_; // held for the filter's life
    std::vector<SnmpChannelSummary> summaries_;               // copied summaries, buffer order
    std::unique_ptr<SnmpInterfererBuffer> interfererBuffer_;  // held for the filter's life
    std::vector<SnmpInterferer> interferers_;                 // copied interferers, buffer order
    std::vector<TopApEntry> topAps_;                          // at most 5, strongest first
};
