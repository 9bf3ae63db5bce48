/*
 * Lists the open power-versus-frequency buffers so that a matching request can find one to share,
 * and sums their callbacks against the consumer limit. The mutex is held while buffers are
 * queried, so the lock order is cache first, buffer second.
 */
#include "serverLib/Orvex/libsrc/streams/pv/SwStreamBufferCache.h"

#include "serverLib/Orvex/libsrc/streams/pv/SwPlotBufferImpl.h"

SwStreamBufferCache::~SwStreamBufferCache()
{
    // Swapped out so that closing, which may destroy a buffer, runs without the mutex.
    std::list<SwPlotBufferImpl*> left;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        left.swap(buffers_);
    }
    for (SwPlotBufferImpl* buffer : left)
        buffer->close();
}

SwPlotBufferImpl* SwStreamBufferCache::find(const SwPvfStreamParams& params)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (SwPlotBufferImpl* buffer : buffers_)
        if (buffer->matches(params))
            return buffer;
    return nullptr;
}

void SwStreamBufferCache::add(SwPlotBufferImpl* buffer)
{
    // find locks the non-recursive mutex itself, so it must return before the guard below.
    if (!buffer || find(*buffer->getParams()))
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    buffers_.push_back(buffer);
}

void SwStreamBufferCache::remove(SwPlotBufferImpl* buffer)
{
    std::lock_guard<std::mutex> guard(mutex_);
    buffers_.remove(buffer);
}

bool SwStreamBufferCache::isLimitReached()
{
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (SwPlotBufferImpl* buffer : buffers_) {
        count += buffer->getCallbackCount();
        // Two consumers on one buffer and one on another already reach 3.
        if (count >= kMaxConsumers)
            return true;
    }
    return false;
}

int SwStreamBufferCache::getConsumerCount()
{
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (SwPlotBufferImpl* buffer : buffers_)
        count += buffer->getCallbackCount();
    return count;
}
