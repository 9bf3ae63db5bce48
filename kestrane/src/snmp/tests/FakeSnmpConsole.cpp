/*
 * Stands in for the console in the SNMP tests, answering from plain fields and in-memory tables. A
 * test fills the channel tables and sets the fields, the code under test queries them, and the
 * trace lines it writes are read back by exact text. One mutex guards the channel tables and the
 * trace.
 */
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"

#include <algorithm>

namespace snmptest {

FakeSnmpConsole::FakeSnmpConsole()
{
    source->SetInitTime(1700000000);
}

std::shared_ptr<SnmpAnalysisSource> FakeSnmpConsole::GetAnalysis()
{
    if (!hasAnalysis)
        return nullptr;
    return source;
}

bool FakeSnmpConsole::ReadUserDword(const std::string& name, uint32_t& value)
{
    if (name != "Traps_During_JRF_Play" || !trapsDuringPlayback)
        return false;
    value = *trapsDuringPlayback;
    return true;
}

void FakeSnmpConsole::AddChannel(int runtimeId, const std::wstring& leastName, int follows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SnmpChannel channel;
    channel.id = L"ch" + std::to_wstring(runtimeId);
    channel.leastName = leastName;
    if (follows)
        channel.previousId = L"ch" + std::to_wstring(follows);
    channels_[runtimeId] = channel;
}

// The channel stays in channels_, so FindMonitoredChannel still finds it; only IsMonitored
// changes.
void FakeSnmpConsole::Unmonitor(int runtimeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    unmonitored_.push_back(L"ch" + std::to_wstring(runtimeId));
}

std::optional<SnmpChannel> FakeSnmpConsole::FindMonitoredChannel(int runtimeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the low 16 bits select a channel: 0x10006 finds channel 6.
    const auto found = channels_.find(runtimeId & 0xFFFF);
    if (found == channels_.end())
        return std::nullopt;
    return found->second;
}

bool FakeSnmpConsole::IsMonitored(const std::wstring& channelId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An id that was never added counts as monitored too.
    return std::find(unmonitored_.begin(), unmonitored_.end(), channelId) == unmonitored_.end();
}

std::wstring FakeSnmpConsole::LoadResString(int id)
{
    switch (id) {
    case 372: return L"None";
    case 405: return L"-";
    case 406: return L", ";
    case 623: return L"Unknown";
    case 650: return L"FSK";
    default: return L"S" + std::to_wstring(id);
    }
}

void FakeSnmpConsole::Trace(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(line);
}

std::vector<std::string> FakeSnmpConsole::TraceLines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

bool FakeSnmpConsole::Traced(const std::string& line) const
{
    // TraceCount takes the lock, and std::mutex is not recursive, so it must not be held here.
    return TraceCount(line) > 0;
}

int FakeSnmpConsole::TraceCount(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(trace_.begin(), trace_.end(), line));
}

SnmpInterferer MakeInterferer(uint64_t uniqueId, std::vector<int> channels, float dutyCycle)
{
    SnmpInterferer i;
    i.uniqueId = uniqueId;
    i.instanceId = static_cast<uint32_t>(uniqueId);
    // 0x500000001 gives classifier 5; an id without an upper half, such as 1, also gets 5.
    i.classifierId = static_cast<int>(uniqueId >> 32) ? static_cast<int>(uniqueId >> 32) : 5;
    i.categoryId = 3;
    i.avgPower = -55.5f;
    i.status = 1;
    // Must be read before the move below empties the vector.
    i.channelCount = static_cast<int>(channels.size());
    i.channels = std::move(channels);
    i.dutyCycle = dutyCycle;
    i.deviceTypeText = L"Microwave Ovens";
    return i;
}

} // namespace snmptest
