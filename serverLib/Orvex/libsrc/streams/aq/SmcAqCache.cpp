/*
 * Stores the per-channel histories of a band and answers the readers' copy, count and status calls
 * from them. Subclasses fill the histories and supply the entry format through writeHistory and
 * readHistory, which serialize and deserialize call per channel. Methods that touch the histories
 * hold lock_, and several of them call findHistory, which takes it again, so the lock has to be
 * re-entrant.
 */
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqCache.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"

#include <mutex>

SmcAqCache::SmcAqCache(ChannelHistory::Clock clock, std::vector<int> channelIds, uint32_t window, uint32_t interval,
                       NotificationRelay* relay)
    : log_("bv.orvex"), clock_(std::move(clock)), channelIds_(std::move(channelIds)), window_(window),
      relay_(relay), interval_(interval)
{
    for (int id : channelIds_)
        histories_[id] = std::make_unique<ChannelHistory>(clock_, static_cast<int32_t>(window_));
}

void SmcAqCache::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.add(std::move(callback), CallbackList::Front);
}

void SmcAqCache::deregisterCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.remove(callback);
}

// The pointer is good only while the caller holds lock_ itself, since deserialize destroys the
// histories.
ChannelHistory* SmcAqCache::findHistory(int channelId)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto it = histories_.find(channelId);
    return it == histories_.end() ? nullptr : it->second.get();
}

bool SmcAqCache::cpyLast(SmcAqStats* out, int channelId, int kind)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    ChannelHistory* history = findHistory(channelId);
    if (!history) {
        logError(log_, L"SmcAqCache::cpyLast: channel %d not found in band map", channelId);
        return false;
    }
    if (history->empty()) {
        logWarn(log_, L"SmcAqCache::cpyLast: no data to copy.");
        return false;
    }
    const SmcAqStats* stats = history->entries().back()->getStats(kind);
    // A kind the entry has no statistic for gives null here and leaves out untouched.
    if (!stats || !out)
        return false;
    *out = *stats;
    return true;
}

int SmcAqCache::cpyRange(SmcAqStats* out, int channelId, int kind, int64_t start, int64_t end, int capacity)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    ChannelHistory* history = findHistory(channelId);
    if (!history) {
        logError(log_, L"SmcAqCache::cpyRange: channel %d not found in band map", channelId);
        return 0;
    }
    int copied = 0;
    // With entries at 100, 200 and 300, start 100 and end 300 copy 200 and 300; a capacity of 1
    // copies only 200, the older.
    for (const auto& entry : history->entries()) {
        if (copied >= capacity)
            break;
        const int64_t time = entry->getTime();
        // Ends the scan instead of skipping the entry, which relies on the entries being in time
        // order; add doesn't sort them.
        if (time > end)
            break;
        if (time <= start)
            continue;
        const SmcAqStats* stats = entry->getStats(kind);
        if (!stats)
            continue;
        // With a null out the matches are only counted.
        if (out)
            out[copied] = *stats;
        ++copied;
    }
    return copied;
}

int SmcAqCache::cpyRecent(SmcAqStats* out, int channelId, int kind, uint32_t span, int capacity)
{
    const int64_t end = now();
    // Signed 64-bit, so a span longer than now gives a negative start instead of wrapping, and the
    // copy then begins at the oldest entry.
    return cpyRange(out, channelId, kind, end - static_cast<int64_t>(span), end, capacity);
}

int SmcAqCache::getChannelStatus(int channelId)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (status_ == 1)
        return 1;
    // Closed wins over data, and channel 0 reports 0 even when its history holds entries.
    if (channelId == 0)
        return 0;
    ChannelHistory* history = findHistory(channelId);
    return history && !history->empty() ? 2 : 0;
}

int SmcAqCache::getChannelCount(int channelId)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    ChannelHistory* history = findHistory(channelId);
    return history ? static_cast<int>(history->size()) : 0;
}

int SmcAqCache::status()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return status_;
}

uint32_t SmcAqCache::window()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return window_;
}

void SmcAqCache::serialize(FILE* file)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    DiskIO d(diskWrite, file);
    uint32_t window = window_;
    d.u32(window);
    uint32_t n = static_cast<uint32_t>(channelIds_.size());
    d.u32(n);
    for (int id : channelIds_) {
        uint32_t value = static_cast<uint32_t>(id);
        d.u32(value);
    }
    for (int id : channelIds_) {
        const auto it = histories_.find(id);
        if (it == histories_.end()) {
            // A zero count stands in for the absent history, since the reader expects one history
            // per id listed above.
            uint32_t none = 0;
            d.u32(none);
            continue;
        }
        writeHistory(*it->second, file);
    }
}

void SmcAqCache::deserialize(FILE* file, short major, short minor)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Cleared before reading, so a file that ends early leaves no old entries behind.
    histories_.clear();
    DiskIO d(std::fread, file);
    uint32_t window = 0;
    d.u32(window);
    if (!d.ok())
        return;
    // The window from the file replaces the constructor's and applies to the histories made below.
    window_ = window;
    uint32_t n = 0;
    d.u32(n);
    std::vector<int> ids;
    // Read one by one: a count from the file is trusted no further than the file goes.
    for (uint32_t i = 0; i < n && d.ok(); ++i) {
        uint32_t id = 0;
        d.u32(id);
        if (d.ok())
            ids.push_back(static_cast<int>(id));
    }
    if (!d.ok())
        return;
    if (diskVersion(major, minor) <= diskVersion(1, 19)) {
        // Older files carry one more history first; it is read and dropped.
        ChannelHistory skipped(clock_, static_cast<int32_t>(window_));
        if (!readHistory(skipped, file, major, minor))
            return;
    }
    for (int id : ids) {
        auto history = std::make_unique<ChannelHistory>(clock_, static_cast<int32_t>(window_));
        const bool ok = readHistory(*history, file, major, minor);
        // Stored even when cut short: the entries read so far stay readable, and the ids after it
        // get no history.
        histories_[id] = std::move(history);
        if (!ok)
            break;
    }
}
