#pragma once

#include "kestrane/src/snmp/SnmpAnalysisSource.h"
#include "kestrane/src/snmp/SnmpChannel.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

// The console services the management services use: session state, the analysis library, the
// channel catalogue, the language module, the per-user registry, the clock and the trace log.
// GetAnalysis, FindMonitoredChannel, IsMonitored, Now and Trace are also called from the agent's
// worker thread and must be safe there.
class SnmpConsole {
public:
    enum State { Disconnected = 0, Live = 1, Recording = 2, Playback = 3 };

    virtual ~SnmpConsole() = default;

    // The current analysis-library instance, held for the caller's use; empty when none.
    virtual std::shared_ptr<SnmpAnalysisSource> GetAnalysis() = 0;
    virtual int GetState() = 0;
    // 1 when the connected sensor is Wi-Fi capable, 2 otherwise, 0 before the first connection.
    virtual int GetBandMode() = 0;
    // The playback position in playback, else the wall clock; seconds since 1970.
    virtual time_t GetPlaybackTime() = 0;
    // A DWORD value under the console's per-user key; false when missing.
    virtual bool ReadUserDword(const std::string& name, uint32_t& value) = 0;

    // The monitored channel with that runtime id (16 bits used), if any.
    virtual std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) = 0;
    // True when a monitored channel or band has that channelization id.
    virtual bool IsMonitored(const std::wstring& channelId) = 0;

    // A string of the language module.
    virtual std::wstring LoadResString(int id) = 0;
    // Wall clock, seconds since 1970.
    virtual time_t Now() = 0;
    // One line for the console trace log (level 1, the SNMP category); the line ends in "\n".
    virtual void Trace(const std::string& line) = 0;

    // Trace with a printf-style format.
    void Tracef(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
