/*
 * Holds a fast signal-level request and controls its lifetime. The constructor opens it, and
 * close() and the destructor both go through detach(), which empties request_ under the mutex, so
 * a second detach() finds nothing to do.
 */
#include "serverLib/Orvex/libsrc/streams/finder/FastRssBufferImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/finder/FastRssRequestImpl.h"

FastRssBufferImpl::FastRssBufferImpl(OpenBuffers& owner, Qeb* qeb, NotificationRelay* relay,
                                     std::shared_ptr<NotificationCallback> callback)
    : owner_(owner)
{
    // Filled in before the request exists, because its constructor opens the stream and a sample
    // may follow at once; the pointer is also moved away below.
    if (callback) {
        callback->status = 3;
        callback->code = 0;
        callback->setMsg(L"Message available");
    }
    request_ = std::make_unique<FastRssRequestImpl>(qeb, relay, std::move(callback));
    logDebug(LogHandle("bv.maps"), L"FastRssBufferImpl::FastRssBufferImpl() instance %p", static_cast<void*>(this));
}

FastRssBufferImpl::~FastRssBufferImpl() { detach(); }

void FastRssBufferImpl::close()
{
    detach();
    // Runs the destructor, whose own detach() then finds no request.
    owner_.destroy(this);
}

int FastRssBufferImpl::getStatus()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return request_ ? request_->closed() : 1;
}

void FastRssBufferImpl::detach()
{
    std::unique_ptr<FastRssRequestImpl> request;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        request = std::move(request_);
    }
    // A stream that was open may still be delivering: the request waits for its end.
    if (request && request->close())
        ClosedRequests::library().park(std::move(request));
}
