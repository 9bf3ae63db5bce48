#pragma once

#include "kestrane/src/BLocp/LocpConsole.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class BBCManager;
class BSensorStateMachine;
class Orvex;
class SnmpdOrvexSource;

// The console's session, catalogue and language module as the management services see them.
// The services' worker threads read the analysis source, the channels and the bands: those are
// taken on the user-interface thread whenever the session starts or stops running (Refresh) and
// handed out under a lock; the rest is read on the user-interface thread only.
class ConsoleSnmpConsole : public LocpConsole {
public:
    ConsoleSnmpConsole(BSensorStateMachine& session, BBCManager* catalogue);
    ~ConsoleSnmpConsole() override;
    ConsoleSnmpConsole(const ConsoleSnmpConsole&) = delete;
    ConsoleSnmpConsole& operator=(const ConsoleSnmpConsole&) = delete;

    // Takes the session's analysis instance and the catalogue's monitored channels and bands
    // (running), or lets them go (not running).
    void Refresh(bool running);
    // The source over the current analysis instance, or null.
    std::shared_ptr<SnmpdOrvexSource> Source();

    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override;
    int GetState() override;
    int GetBandMode() override;
    time_t GetPlaybackTime() override;
    bool ReadUserDword(const std::string& name, uint32_t& value) override;
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override;
    bool IsMonitored(const std::wstring& channelId) override;
    std::wstring LoadResString(int id) override;
    time_t Now() override;
    void Trace(const std::string& line) override;
    bool FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz) override;

private:
    struct Band {
        int64_t startHz = 0, endHz = 0;
    };

    BSensorStateMachine& session_;
    BBCManager* catalogue_;
    std::mutex mutex_;                         // guards what follows
    std::shared_ptr<Orvex> orvex_;             // keeps the instance the source reads alive
    std::shared_ptr<SnmpdOrvexSource> source_;
    std::map<int, SnmpChannel> channels_;      // monitored, by runtime id (16 bits)
    std::map<std::wstring, Band> bands_;       // monitored bands and channels, by id text
};
