/*
 * Keeps a channel's entries within its window by popping from the front, so an old entry behind a
 * newer one waits its turn.
 */
#include "serverLib/Orvex/libsrc/streams/aq/ChannelHistory.h"

void ChannelHistory::add(std::unique_ptr<CacheStats> entry, bool skipPrune)
{
    if (!entry)
        return;
    if (!skipPrune && now_)
        prune(now_());
    lastTime_ = entry->getTime();
    entries_.push_back(std::move(entry));
}

void ChannelHistory::prune(time_t now)
{
    while (!entries_.empty() && static_cast<int64_t>(now) - static_cast<int64_t>(entries_.front()->getTime()) > window_)
        entries_.pop_front();
}
