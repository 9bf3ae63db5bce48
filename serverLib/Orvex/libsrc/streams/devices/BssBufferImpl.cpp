/*
 * Forwards the console's network reads to a request that can end before the buffer does. Each read
 * takes a strong reference through request() and answers 0, or status 1, once the request is gone.
 * Closing detaches first and then lets the owner destroy the buffer.
 */
#include "serverLib/Orvex/libsrc/streams/devices/BssBufferImpl.h"

#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"

BssBufferImpl::BssBufferImpl(OpenBuffers& owner, std::weak_ptr<Wifi802RequestImpl> request,
                             std::shared_ptr<NotificationCallback> callback)
    : owner_(owner), request_(std::move(request)), callback_(std::move(callback))
{
    if (auto r = request_.lock()) r->registerCallback(callback_);
}

BssBufferImpl::~BssBufferImpl() { detach(); }

std::shared_ptr<Wifi802RequestImpl> BssBufferImpl::request() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return request_.lock();
}

int BssBufferImpl::copyNetworks(Bss* out, int max)
{
    auto r = request();
    return r ? r->copyBssList(out, max) : 0;
}

int BssBufferImpl::getNetworkCount()
{
    auto r = request();
    return r ? r->getBssCount() : 0;
}

void BssBufferImpl::close()
{
    detach();
    owner_.destroy(this);
}

int BssBufferImpl::getStatus()
{
    auto r = request();
    return !r || r->closed() != 0 ? 1 : 0;
}

void BssBufferImpl::detach()
{
    // The request is taken and cleared under the mutex but called after its release; a second
    // detach finds null and does nothing.
    std::shared_ptr<Wifi802RequestImpl> r;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        r = request_.lock();
        request_.reset();
    }
    if (r) r->deregisterCallback(callback_);
}
