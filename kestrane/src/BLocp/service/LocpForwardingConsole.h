#pragma once

#include "kestrane/src/BLocp/LocpConsole.h"

// The LOCP link's console services over a program's SNMP console services, with the catalogue's
// fixed bands as the standard ranges (2.4 GHz, and the four 5 GHz bands).
class LocpForwardingConsole : public LocpConsole {
public:
    explicit LocpForwardingConsole(SnmpConsole& inner) : inner_(inner) {}

    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override { return inner_.GetAnalysis(); }
    int GetState() override { return inner_.GetState(); }
    int GetBandMode() override { return inner_.GetBandMode(); }
    time_t GetPlaybackTime() override { return inner_.GetPlaybackTime(); }
    bool ReadUserDword(const std::string& name, uint32_t& value) override
    {
        return inner_.ReadUserDword(name, value);
    }
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override
    {
        return inner_.FindMonitoredChannel(runtimeId);
    }
    bool IsMonitored(const std::wstring& channelId) override { return inner_.IsMonitored(channelId); }
    std::wstring LoadResString(int id) override { return inner_.LoadResString(id); }
    time_t Now() override { return inner_.Now(); }
    void Trace(const std::string& line) override { inner_.Trace(line); }
    bool FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz) override;

private:
    SnmpConsole& inner_;
};
