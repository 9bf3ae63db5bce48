/*
 * Gives one consumer its own handle on a shared stream, passing calls on while it is attached and
 * answering with fixed values afterwards. detach cuts the ties but keeps the object alive; close
 * also unregisters and destroys it. The mutex guards the pointers that both of them clear.
 */
#include "serverLib/Orvex/libsrc/streams/pv/SwPlotBufferDecorator.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/OpenStreamHost.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwPlotBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwStreamBufferCache.h"

SwPlotBufferDecorator::SwPlotBufferDecorator(OpenBuffers& owner, SwPlotBufferImpl* buffer, SwStreamBufferCache* cache,
                                             std::shared_ptr<NotificationCallback> callback, OpenStreamHost* orvex)
    : owner_(owner), callback_(std::move(callback)), buffer_(buffer), cache_(cache), orvex_(orvex)
{
    // At the limit the callback is told and not registered, but buffer_ stays set, so direct calls
    // still reach the stream.
    if (cache_ && cache_->isLimitReached()) {
        if (callback_) {
            callback_->status = 1;
            callback_->code = 0;
            callback_->setMsg(L"Max Stream Limit Reached of 3 PvF streams and 1 PvT stream");
            callback_->data = nullptr;
            callback_->payload.reset();
            callback_->notify();
        }
    } else if (buffer_) {
        buffer_->addCallback(callback_);
    }
}

void SwPlotBufferDecorator::resume()
{
    // Held during the forwarded call, so detach cannot leave the stream in the middle of it.
    std::lock_guard<std::mutex> guard(mutex_);
    if (buffer_)
        buffer_->resume();
}

SwPvfStreamParams* SwPlotBufferDecorator::getParams()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return buffer_ ? buffer_->getParams() : nullptr;
}

int SwPlotBufferDecorator::getSweep(SoftSweep& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    return buffer_ ? buffer_->getSweep(out) : 0;
}

int SwPlotBufferDecorator::getStatus()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // After leaving, the answer is 1, the value PvStreams treats as failure.
    return buffer_ ? buffer_->getStatus() : 1;
}

int SwPlotBufferDecorator::getCount()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return buffer_ ? buffer_->getCount() : 0;
}

void SwPlotBufferDecorator::leave(SwPlotBufferImpl* buffer, SwStreamBufferCache* cache)
{
    if (!buffer)
        return;
    // The callback goes first so that a count of 0 means no one is left. The stream leaves the
    // cache before it closes, which keeps a new consumer from picking up a closed one.
    buffer->removeCallback(callback_);
    if (buffer->getCallbackCount() == 0) {
        if (cache)
            cache->remove(buffer);
        buffer->close();
    }
}

void SwPlotBufferDecorator::detach()
{
    SwPlotBufferImpl* buffer = nullptr;
    SwStreamBufferCache* cache = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Swapping in nulls makes a second detach harmless, since leave returns at once on a null
        // buffer. leave itself runs after the lock is released.
        std::swap(buffer, buffer_);
        std::swap(cache, cache_);
        orvex_ = nullptr;
    }
    leave(buffer, cache);
}

void SwPlotBufferDecorator::close()
{
    OpenStreamHost* orvex = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        orvex = orvex_;
    }
    // Null after a detach, so closing later does not touch the instance.
    if (orvex)
        orvex->removeOpenStream(this);
    detach();
    // This must stay last, because the object no longer exists afterwards.
    owner_.destroy(this);
}
