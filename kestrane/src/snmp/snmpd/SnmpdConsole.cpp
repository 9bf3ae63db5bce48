/*
 * Answers the channel lookups from two tables, one by runtime id and one by channel id, that
 * AddChannel fills together. One mutex covers both tables and the trace output.
 */
#include "kestrane/src/snmp/snmpd/SnmpdConsole.h"

#include "kestrane/src/snmp/snmpd/SnmpdTexts.h"

#include <cstdio>
#include <ctime>

void SnmpdConsole::AddChannel(int runtimeId, const SnmpChannel& channel, bool monitored)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Lookups mask the id the same way, so 0x10005 and 5 name one entry; adding it again replaces
    // the channel.
    channels_[runtimeId & 0xFFFF] = channel;
    monitored_[channel.id] = monitored;
}

time_t SnmpdConsole::GetPlaybackTime()
{
    return std::time(nullptr);
}

std::optional<SnmpChannel> SnmpdConsole::FindMonitoredChannel(int runtimeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = channels_.find(runtimeId & 0xFFFF);
    if (found == channels_.end())
        return std::nullopt;
    return found->second;
}

bool SnmpdConsole::IsMonitored(const std::wstring& channelId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = monitored_.find(channelId);
    // An id that was never added counts as not monitored.
    return found != monitored_.end() && found->second;
}

std::wstring SnmpdConsole::LoadResString(int id)
{
    return SnmpdTexts::Get(id);
}

time_t SnmpdConsole::Now()
{
    return std::time(nullptr);
}

void SnmpdConsole::Trace(const std::string& line)
{
    // Trace lines hold only our own texts and numbers.
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is held until the line break is out, so lines of two threads do not mix.
    std::fprintf(stderr, "trace: %s", line.c_str());
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', stderr);
}
