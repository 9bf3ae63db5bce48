#pragma once

#include "kestrane/src/snmp/SnmpConsole.h"

#include <map>
#include <memory>
#include <mutex>

// The console's services as kestrane-snmpd provides them: a live session on one analysis
// source, the channels it was given, English texts, the wall clock and trace lines on stderr.
class SnmpdConsole : public SnmpConsole {
public:
    explicit SnmpdConsole(std::shared_ptr<SnmpAnalysisSource> analysis) : analysis_(std::move(analysis)) {}

    void AddChannel(int runtimeId, const SnmpChannel& channel, bool monitored);

    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override { return analysis_; }
    int GetState() override { return Live; }
    int GetBandMode() override { return 1; }
    time_t GetPlaybackTime() override;
    bool ReadUserDword(const std::string&, uint32_t&) override { return false; }
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override;
    bool IsMonitored(const std::wstring& channelId) override;
    std::wstring LoadResString(int id) override;
    time_t Now() override;
    void Trace(const std::string& line) override;

private:
    std::shared_ptr<SnmpAnalysisSource> analysis_;
    std::mutex mutex_;
    std::map<int, SnmpChannel> channels_;   // by runtime id (16 bits)
    std::map<std::wstring, bool> monitored_; // by channelization id
};
