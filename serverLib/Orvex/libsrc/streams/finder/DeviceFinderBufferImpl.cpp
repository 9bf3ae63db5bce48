/*
 * Gives the console a handle on one device's level stream while the request behind it can be
 * swapped or taken away. Reads go through the mutex to the current request and fall back to 0
 * samples or status 1 when there is none. Letting go follows one path: the request is moved out
 * under the mutex, closed, and handed to retire(), which parks it if its stream was open and
 * otherwise frees it.
 */
#include "serverLib/Orvex/libsrc/streams/finder/DeviceFinderBufferImpl.h"

#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/OpenStreamHost.h"
#include "serverLib/Orvex/libsrc/streams/finder/GeigerRequestImpl.h"

DeviceFinderBufferImpl::DeviceFinderBufferImpl(OpenBuffers& owner, bool isInterferer, uint64_t deviceId, Qeb* qeb,
                                               NotificationRelay* relay, DeviceFinderCallback* finderCallback,
                                               OpenStreamHost* orvex)
    : owner_(owner), isInterferer_(isInterferer), deviceId_(deviceId), relay_(relay), finderCallback_(finderCallback),
      request_(std::make_unique<GeigerRequestImpl>(qeb, isInterferer, deviceId, relay, finderCallback)), qeb_(qeb),
      orvex_(orvex)
{
}

DeviceFinderBufferImpl::~DeviceFinderBufferImpl()
{
    std::unique_ptr<GeigerRequestImpl> request;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        request = std::move(request_);
    }
    const bool wasOpen = request && request->close();
    retire(std::move(request), wasOpen);
}

void DeviceFinderBufferImpl::retire(std::unique_ptr<GeigerRequestImpl> request, bool wasOpen)
{
    // A stream that was open may still be delivering; one that never opened (or has ended) is
    // called by nobody.
    if (request && wasOpen)
        ClosedRequests::library().park(std::move(request));
}

int DeviceFinderBufferImpl::getSamples(DeviceTxValue* out, int capacity)
{
    std::lock_guard<std::mutex> guard(mutex_);
    return request_ ? request_->copySamples(out, capacity) : 0;
}

int DeviceFinderBufferImpl::getSampleCount()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return request_ ? request_->count() : 0;
}

int DeviceFinderBufferImpl::getCapacity()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return request_ ? GeigerRequestImpl::kCapacity : 0;
}

bool DeviceFinderBufferImpl::restart()
{
    std::unique_ptr<GeigerRequestImpl> old;
    bool wasOpen = false;
    bool opened = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        old = std::move(request_);
        // Closed before its successor is built, so the device does not have two streams open at
        // once.
        wasOpen = old && old->close();
        request_ = std::make_unique<GeigerRequestImpl>(qeb_, isInterferer_, deviceId_, relay_, finderCallback_);
        // Status 1 straight after construction means no stream was opened: the sensor refused it,
        // or detach() had cleared qeb_.
        opened = request_->status() != 1;
    }
    retire(std::move(old), wasOpen);
    return opened;
}

int DeviceFinderBufferImpl::getStatus()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return request_ ? request_->status() : 1;
}

void DeviceFinderBufferImpl::detach()
{
    std::unique_ptr<GeigerRequestImpl> request;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        request = std::move(request_);
        // With no sensor, a later restart() still builds a request, but one that is closed from
        // the start, and returns false.
        qeb_ = nullptr;
        orvex_ = nullptr;
    }
    const bool wasOpen = request && request->close();
    retire(std::move(request), wasOpen);
}

void DeviceFinderBufferImpl::close()
{
    OpenStreamHost* orvex = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Taken and cleared under the mutex, so after detach() the instance, which may already be
        // gone, is not called.
        orvex = orvex_;
        orvex_ = nullptr;
    }
    if (orvex)
        orvex->removeOpenStream(this);
    // Frees this object, so no member may be touched afterwards; the destructor closes and retires
    // the request.
    owner_.destroy(this);
}
