/*
 * Serves a console's reads from a band's cache. A read locks the weak source into a local shared
 * pointer, which keeps the cache alive for the length of the call, and gives an empty answer when
 * the cache is gone or detached.
 */
#include "serverLib/Orvex/libsrc/streams/aq/SmcPlotBufferImpl.h"

#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqCache.h"

SmcPlotBufferImpl::SmcPlotBufferImpl(OpenBuffers& owner, std::weak_ptr<SmcAqCache> source, int bandId, int channelId,
                                     int64_t span, int kind, std::shared_ptr<NotificationCallback> callback)
    : owner_(owner), callback_(std::move(callback)), bandId_(bandId), channelId_(channelId < 0 ? 0 : channelId),
      span_(span), kind_(kind), source_(std::move(source))
{
}

std::shared_ptr<SmcAqCache> SmcPlotBufferImpl::source() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return source_.lock();
}

int SmcPlotBufferImpl::getRange(SmcAqStats* out, int capacity)
{
    const auto cache = source();
    if (!cache || !out || capacity <= 0)
        return 0;
    // A negative span wraps to a huge one and so reaches back over everything held: -1 becomes
    // 4294967295 seconds.
    return cache->cpyRecent(out, channelId_, kind_, static_cast<uint32_t>(span_), capacity);
}

void SmcPlotBufferImpl::getLast(SmcAqStats* out)
{
    if (const auto cache = source())
        cache->cpyLast(out, channelId_, kind_);
}

int SmcPlotBufferImpl::getInterval()
{
    const auto cache = source();
    return cache ? static_cast<int>(cache->interval()) : 0;
}

int SmcPlotBufferImpl::getStatus()
{
    const auto cache = source();
    return cache ? cache->getChannelStatus(channelId_) : 1;
}

int SmcPlotBufferImpl::getCount()
{
    const auto cache = source();
    return cache ? cache->getChannelCount(channelId_) : 0;
}

void SmcPlotBufferImpl::detach()
{
    std::shared_ptr<SmcAqCache> cache;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        cache = source_.lock();
        source_.reset();
        detached_ = true;
    }
    // Called after mutex_ is released: this takes the cache's lock, and a callback running under
    // that lock may be waiting for mutex_ in a read.
    if (cache)
        cache->deregisterCallback(callback_);
}

void SmcPlotBufferImpl::close()
{
    detach();
    // Comes last, since it destroys this buffer.
    owner_.destroy(this);
}
