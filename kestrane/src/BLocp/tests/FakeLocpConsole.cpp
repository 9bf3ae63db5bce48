/*
 * Keeps a test's console state in maps and settable members and answers the link code's queries
 * from them. Channels, bands and trace lines share one mutex, while the session settings are
 * atomics read without it. Timers sit in a separate class that holds callbacks by id and runs them
 * when the test calls Fire, so no real time has to pass. A helper builds interferer records with
 * fixed details.
 */
#include "kestrane/src/BLocp/tests/FakeLocpConsole.h"

namespace locptest {

FakeLocpConsole::FakeLocpConsole()
{
    bands_[L"12345678-1234-5678-9012-123456789014"] = {2400000000LL, 2500000000LL};
    bands_[L"12345678-1234-5678-9012-123456789015"] = {5150000000LL, 5250000000LL};
    bands_[L"12345678-1234-5678-9012-123456789016"] = {5250000000LL, 5350000000LL};
    bands_[L"12345678-1234-5678-9012-123456789018"] = {5470000000LL, 5725000000LL};
    bands_[L"12345678-1234-5678-9012-123456789019"] = {5725000000LL, 5850000000LL};
    source->SetInitTime(1700000000);
}

std::shared_ptr<SnmpAnalysisSource> FakeLocpConsole::GetAnalysis()
{
    if (!hasAnalysis)
        return nullptr;
    return source;
}

bool FakeLocpConsole::ReadUserDword(const std::string& name, uint32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (name != "Traps_During_JRF_Play" || !trapsDuringPlayback)
        return false;
    value = *trapsDuringPlayback;
    return true;
}

std::optional<SnmpChannel> FakeLocpConsole::FindMonitoredChannel(int runtimeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the low 16 bits pick the channel, so 0x10001 finds the one added as 1. AddChannel
    // stores its id unmasked, so ids must stay within 0 to 0xFFFF to be found.
    const auto found = channels_.find(runtimeId & 0xFFFF);
    if (found == channels_.end())
        return std::nullopt;
    return found->second;
}

bool FakeLocpConsole::IsMonitored(const std::wstring& channelId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, channel] : channels_)
        if (channel.id == channelId)
            return true;
    return false;
}

void FakeLocpConsole::Trace(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(line);
}

bool FakeLocpConsole::FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = bands_.find(bandId);
    if (found == bands_.end())
        return false;
    startHz = found->second.first;
    endHz = found->second.second;
    return true;
}

void FakeLocpConsole::AddChannel(int runtimeId, const std::wstring& leastName, int64_t startHz, int64_t endHz)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SnmpChannel channel;
    channel.id = L"ch" + std::to_wstring(runtimeId);
    channel.leastName = leastName;
    channel.startHz = startHz;
    channel.endHz = endHz;
    channels_[runtimeId] = channel;
}

void FakeLocpConsole::AddWifiChannel(int runtimeId, int number)
{
    // Channels 1 to 13 lie 5 MHz apart from 2412, 14 stands alone at 2484, and higher numbers
    // count from 5000: 6 gives 2437 and a range of 2427 to 2447 MHz, 36 gives 5180. No lock is
    // taken here, because AddChannel takes the non-recursive mutex itself.
    const int64_t centerMhz = number <= 13 ? 2407 + 5 * number : number == 14 ? 2484 : 5000 + 5 * number;
    AddChannel(runtimeId, std::to_wstring(number), (centerMhz - 10) * 1000000LL, (centerMhz + 10) * 1000000LL);
}

void FakeLocpConsole::RemoveBand(const std::wstring& bandId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bands_.erase(bandId);
}

uint32_t ManualTimers::StartTimer(uint32_t periodMs, std::function<void()> callback)
{
    lastPeriodMs = periodMs;
    timers_[next_] = std::move(callback);
    return next_++;
}

void ManualTimers::KillTimer(uint32_t id)
{
    timers_.erase(id);
}

void ManualTimers::Fire()
{
    // Callbacks may start or kill timers, which would upset a loop over the live map. With the
    // copy, a timer started during the round waits for the next Fire, and one killed by an earlier
    // callback still runs this time.
    const auto copy = timers_;
    for (const auto& [id, callback] : copy)
        callback();
}

SnmpInterferer Interferer(uint64_t uniqueId, std::vector<int> channels, float dutyCycle)
{
    SnmpInterferer i;
    i.uniqueId = uniqueId;
    i.instanceId = static_cast<uint32_t>(uniqueId);
    i.categoryId = 3;
    i.classifierId = 12;
    i.avgPower = -55.4f;
    i.status = 1;
    i.statusTime = 1700000090;
    i.severity = 4;
    // The count must be read before the vector is moved from.
    i.channelCount = static_cast<int>(channels.size());
    i.channels = std::move(channels);
    i.dutyCycle = dutyCycle;
    return i;
}

} // namespace locptest
