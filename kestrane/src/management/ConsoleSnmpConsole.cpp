/*
 * Answers the management services' questions about the session, the monitored channels and bands,
 * user registry values and resource text. Refresh collects the analysis instance and the
 * catalogue's entries into local variables and swaps them in under the mutex. The lookups read
 * that snapshot alone, so a catalogue change shows only after the next Refresh, while state, band
 * mode and playback time are asked of the session at each call.
 */
#include "kestrane/src/management/ConsoleSnmpConsole.h"

#include "common/TextCodec.h"
#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "kestrane/src/trace/BTraceLog.h"

#include <ctime>

ConsoleSnmpConsole::ConsoleSnmpConsole(BSensorStateMachine& session, BBCManager* catalogue)
    : session_(session), catalogue_(catalogue) {}

ConsoleSnmpConsole::~ConsoleSnmpConsole() { Refresh(false); }

void ConsoleSnmpConsole::Refresh(bool running) {
    // When not running, the pointers stay null and the maps empty, so the swap below also clears
    // the old snapshot.
    std::shared_ptr<Orvex> orvex = running ? session_.GetOrvex() : nullptr;
    std::map<int, SnmpChannel> channels;
    std::map<std::wstring, Band> bands;
    if (orvex && catalogue_) {
        for (const BBCChannel* c : catalogue_->GetMonitoredChannels()) {
            std::int32_t runtimeId = 0;
            SnmpChannel channel;
            channel.id = c->GetID().GetText();
            channel.leastName = c->GetLeastName();
            channel.previousId = c->GetPreviousChannelID().GetText();
            channel.startHz = c->GetRFRange().GetStartHz();
            channel.endHz = c->GetRFRange().GetEndHz();
            bands[channel.id] = {channel.startHz, channel.endHz};
            // A channel without a runtime id is still found by its id text in bands_. The key is
            // the low 16 bits: 0x10024 is stored under 0x24, and FindMonitoredChannel masks its
            // argument the same way.
            if (c->GetRuntimeId(runtimeId)) channels[runtimeId & 0xFFFF] = channel;
        }
        for (const BBCBand* b : catalogue_->GetMonitoredBands()) {
            bands[b->GetID().GetText()] = {b->GetRFRange().GetStartHz(), b->GetRFRange().GetEndHz()};
        }
    }
    // The source keeps the instance it reads alive for as long as any holder has it.
    std::shared_ptr<SnmpdOrvexSource> source;
    // The deleter owns its own reference to the instance, so a worker still holding the source
    // after Refresh(false) can finish reading.
    if (orvex) source.reset(new SnmpdOrvexSource(orvex.get()), [keep = orvex](SnmpdOrvexSource* s) { delete s; });
    std::shared_ptr<Orvex> previous;
    std::shared_ptr<SnmpdOrvexSource> previousSource;
    {
        // The old pair is moved out under the lock and released after it, so no worker waits for
        // their destruction.
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(orvex_);
        previousSource = std::move(source_);
        orvex_ = std::move(orvex);
        source_ = std::move(source);
        channels_ = std::move(channels);
        bands_ = std::move(bands);
    }
    // The source is dropped before the instance it reads.
    previousSource.reset();
    previous.reset();
}

std::shared_ptr<SnmpdOrvexSource> ConsoleSnmpConsole::Source() {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
}

std::shared_ptr<SnmpAnalysisSource> ConsoleSnmpConsole::GetAnalysis() { return Source(); }

int ConsoleSnmpConsole::GetState() { return session_.GetState(); }

int ConsoleSnmpConsole::GetBandMode() { return session_.GetBandMode(); }

time_t ConsoleSnmpConsole::GetPlaybackTime() { return session_.GetPlaybackTime(); }

bool ConsoleSnmpConsole::ReadUserDword(const std::string& name, uint32_t& value) {
    return BConsoleRegEntry_CU().ReadDword(name.c_str(), value);
}

std::optional<SnmpChannel> ConsoleSnmpConsole::FindMonitoredChannel(int runtimeId) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = channels_.find(runtimeId & 0xFFFF);
    if (found == channels_.end()) return std::nullopt;
    return found->second;
}

bool ConsoleSnmpConsole::IsMonitored(const std::wstring& channelId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // True for monitored bands as well as channels, since both share this map.
    return bands_.count(channelId) != 0;
}

std::wstring ConsoleSnmpConsole::LoadResString(int id) { return ::LoadResString(static_cast<std::uint32_t>(id)); }

time_t ConsoleSnmpConsole::Now() { return std::time(nullptr); }

void ConsoleSnmpConsole::Trace(const std::string& line) {
    BTraceLog(1, trace::kSnmp).Printf(L"%ls", common::TextCodec::fromUtf8(line).c_str());
}

bool ConsoleSnmpConsole::FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = bands_.find(bandId);
    // The output arguments are left untouched when the id is unknown.
    if (found == bands_.end()) return false;
    startHz = found->second.startHz;
    endHz = found->second.endHz;
    return true;
}
