#pragma once

#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpMemorySource.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace snmptest {

// The console's services for tests: a settable session state, a memory analysis source, a
// channel catalogue, English strings, a settable clock and the collected trace lines.
class FakeSnmpConsole : public SnmpConsole {
public:
    FakeSnmpConsole();

    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override;
    int GetState() override { return state; }
    int GetBandMode() override { return bandMode; }
    time_t GetPlaybackTime() override { return playbackTime; }
    bool ReadUserDword(const std::string& name, uint32_t& value) override;
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override;
    bool IsMonitored(const std::wstring& channelId) override;
    std::wstring LoadResString(int id) override;
    time_t Now() override { return now; }
    void Trace(const std::string& line) override;

    // A monitored channel: runtime id, short name, and the runtime id of the channel it follows
    // (0 for none). Its channelization id is "ch<runtime id>".
    void AddChannel(int runtimeId, const std::wstring& leastName, int follows = 0);
    // Channels whose runtime id is here are in the catalogue but not monitored.
    void Unmonitor(int runtimeId);

    std::vector<std::string> TraceLines() const;
    bool Traced(const std::string& line) const;
    int TraceCount(const std::string& line) const;

    std::shared_ptr<SnmpMemorySource> source = std::make_shared<SnmpMemorySource>();
    std::atomic<bool> hasAnalysis{true};
    std::atomic<int> state{SnmpConsole::Live};
    std::atomic<int> bandMode{1};
    std::atomic<time_t> playbackTime{1700000100};
    std::atomic<time_t> now{1700000100};
    std::optional<uint32_t> trapsDuringPlayback; // the registry value, when present

private:
    mutable std::mutex mutex_;
    std::map<int, SnmpChannel> channels_;
    std::vector<std::wstring> unmonitored_;
    std::vector<std::string> trace_;
};

// An active interferer on the given runtime channels.
SnmpInterferer MakeInterferer(uint64_t uniqueId, std::vector<int> channels, float dutyCycle = 40.0f);

} // namespace snmptest
