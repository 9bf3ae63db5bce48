/*
 * Passes each read to the interferer request while it exists, and answers 0 or closed once it is
 * gone or the buffer is detached. close detaches first and then has the owner destroy the buffer.
 */
#include "serverLib/Orvex/libsrc/streams/devices/InterfererBufferImpl.h"

#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"

InterfererBufferImpl::InterfererBufferImpl(OpenBuffers& owner, std::weak_ptr<InterfererRequestImpl> request,
                                           std::shared_ptr<NotificationCallback> callback)
    : owner_(owner), request_(std::move(request)), callback_(std::move(callback))
{
    if (auto r = request_.lock()) r->registerCallback(callback_);
}

InterfererBufferImpl::~InterfererBufferImpl() { detach(); }

std::shared_ptr<InterfererRequestImpl> InterfererBufferImpl::request() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The shared pointer keeps the request alive for the caller's call; the mutex is let go before
    // the request's own lock is taken.
    return request_.lock();
}

int InterfererBufferImpl::copyActive(Interferer* out, int max)
{
    auto r = request();
    return r ? r->copyActiveInterferers(out, max) : 0;
}

int InterfererBufferImpl::getActiveCount()
{
    auto r = request();
    return r ? r->getActiveCount() : 0;
}

int InterfererBufferImpl::copyAll(NetworkDevice* out, int max)
{
    auto r = request();
    return r ? r->listInterferers(out, max) : 0;
}

int InterfererBufferImpl::getTotalCount()
{
    auto r = request();
    return r ? r->getInterfererCount() : 0;
}

void InterfererBufferImpl::close()
{
    detach();
    // The buffer may be gone after this, so nothing may follow.
    owner_.destroy(this);
}

int InterfererBufferImpl::getStatus()
{
    auto r = request();
    return r ? r->closed() : 1;
}

void InterfererBufferImpl::detach()
{
    std::shared_ptr<InterfererRequestImpl> r;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        r = request_.lock();
        request_.reset();
    }
    // Called outside mutex_, as the request may wait for its lock. Only the first detach finds a
    // request, so the destructor after close does nothing more.
    if (r) r->deregisterCallback(callback_);
}
