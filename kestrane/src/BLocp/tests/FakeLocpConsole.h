#pragma once

#include "kestrane/src/BLocp/LocpConsole.h"
#include "kestrane/src/BLocp/LocpTimerService.h"
#include "kestrane/src/snmp/SnmpMemorySource.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace locptest {

// The console's services for LOCP tests: a settable session, a memory analysis source, a channel
// catalogue with the fixed bands, a settable clock and the collected SNMP-category trace lines.
class FakeLocpConsole : public LocpConsole {
public:
    FakeLocpConsole();

    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override;
    int GetState() override { return state; }
    int GetBandMode() override { return bandMode; }
    time_t GetPlaybackTime() override { return now; }
    bool ReadUserDword(const std::string& name, uint32_t& value) override;
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override;
    bool IsMonitored(const std::wstring& channelId) override;
    std::wstring LoadResString(int id) override { return L"string " + std::to_wstring(id); }
    time_t Now() override { return now; }
    void Trace(const std::string& line) override;
    bool FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz) override;

    // A monitored channel with its short name and RF range; its id is "ch<runtime id>".
    void AddChannel(int runtimeId, const std::wstring& leastName, int64_t startHz, int64_t endHz);
    // A 20 MHz Wi-Fi channel by number (2.4 GHz for 1 to 14, else 5 GHz).
    void AddWifiChannel(int runtimeId, int number);
    void RemoveBand(const std::wstring& bandId);

    std::shared_ptr<SnmpMemorySource> source = std::make_shared<SnmpMemorySource>();
    std::atomic<bool> hasAnalysis{true};
    std::atomic<int> state{SnmpConsole::Live};
    std::atomic<int> bandMode{1};
    std::atomic<time_t> now{1700000100};
    std::optional<uint32_t> trapsDuringPlayback;

private:
    mutable std::mutex mutex_;
    std::map<int, SnmpChannel> channels_;
    std::map<std::wstring, std::pair<int64_t, int64_t>> bands_;
    std::vector<std::string> trace_;
};

// Timers fired by the test.
class ManualTimers : public LocpTimerService {
public:
    uint32_t StartTimer(uint32_t periodMs, std::function<void()> callback) override;
    void KillTimer(uint32_t id) override;
    // Calls every live timer once.
    void Fire();
    std::size_t Live() const { return timers_.size(); }
    uint32_t lastPeriodMs = 0;

private:
    uint32_t next_ = 899;
    std::map<uint32_t, std::function<void()>> timers_;
};

// An interferer that is up on the given runtime channels.
SnmpInterferer Interferer(uint64_t uniqueId, std::vector<int> channels, float dutyCycle = 40.0f);

} // namespace locptest
