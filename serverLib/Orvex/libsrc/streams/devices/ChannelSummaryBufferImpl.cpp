/*
 * Passes the console's summary reads on to the cache, which it locks for each call and holds only
 * until that call returns, so the buffer does not keep the cache alive. The constructor registers
 * the callback and the destructor removes it; both do nothing if the cache is gone.
 */
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryBufferImpl.h"

#include "serverLib/Orvex/libsrc/streams/HandedOut.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"

ChannelSummaryBufferImpl::ChannelSummaryBufferImpl(std::weak_ptr<ChannelSummaryCache> cache,
                                                   std::shared_ptr<NotificationCallback> callback)
    : cache_(std::move(cache)), callback_(std::move(callback))
{
    if (auto c = cache_.lock()) c->registerCallback(callback_);
}

ChannelSummaryBufferImpl::~ChannelSummaryBufferImpl()
{
    if (auto c = cache_.lock()) c->deregisterCallback(callback_);
}

int ChannelSummaryBufferImpl::getSummaryCount()
{
    auto c = cache_.lock();
    return c ? c->getSummaryCount() : 0;
}

int ChannelSummaryBufferImpl::copySummaries(ChannelSummary* out, int max)
{
    auto c = cache_.lock();
    return c ? c->copySummaries(out, max) : 0;
}

int ChannelSummaryBufferImpl::getCategorySummaryCount()
{
    auto c = cache_.lock();
    return c ? c->getCategorySummaryCount() : 0;
}

int ChannelSummaryBufferImpl::copyCategorySummaries(ChannelCatagorySummary* out, int max)
{
    auto c = cache_.lock();
    return c ? c->copyCategorySummaries(out, max) : 0;
}

// The buffer is destroyed through this call, so nothing may use it afterwards.
void ChannelSummaryBufferImpl::close() { HandedOut<ChannelSummaryBuffer>::library().destroy(this); }
