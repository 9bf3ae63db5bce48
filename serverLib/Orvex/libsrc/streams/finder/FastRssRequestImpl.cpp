/*
 * Receives fast signal-level records from the sensor link and passes their samples to the callback
 * one by one. lock_ ties the two sides together: writeStreamMsg() and notify() come from the link,
 * close() from the owning buffer. An empty callback_ marks a request its buffer has closed, and an
 * empty stream_ one that takes no more records; notify() uses the first to decide whether the
 * stream's end must also free the request.
 */
#include "serverLib/Orvex/libsrc/streams/finder/FastRssRequestImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/FastRssEventData.h"

#include <mutex>

FastRssRequestImpl::FastRssRequestImpl(Qeb* qeb, NotificationRelay* relay, std::shared_ptr<NotificationCallback> callback)
    : log_("bv.maps"), relay_(relay), callback_(std::move(callback))
{
    logDebug(log_, L"FastRssRequestImpl::FastRssRequestImpl() instance %p", static_cast<void*>(this));
    // Held while the stream opens, so a record arriving on another thread waits until stream_ is
    // set instead of being dropped as closed.
    std::lock_guard<platform::CriticalSection> guard(lock_);
    stream_.reset(qeb ? qeb->createEventStream(this) : nullptr);
    logDebug(log_, L"FastRssRequestImpl created QEB event stream %p", static_cast<void*>(stream_.get()));
    if (!stream_) {
        closed_ = 1;
        logError(log_, L"createRssiStream failed");
    }
}

FastRssRequestImpl::~FastRssRequestImpl()
{
    logDebug(log_, L"FastRssRequestImpl::~FastRssRequestImpl() for instance %p", static_cast<void*>(this));
    close();
}

void FastRssRequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    const auto* record = dynamic_cast<const FastRssEventData*>(msg.get());
    if (!record)
        return;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    logDebug(log_, L"FastRssRequestImpl::writeStreamMsg(%p) containing %d devices", static_cast<const void*>(record),
             static_cast<int>(record->count));
    // A closed request tells nobody: its buffer is gone.
    if (!stream_ || !callback_ || !record->samples)
        return;
    for (uint32_t i = 0; i < record->count; ++i) {
        Sample sample{record->samples[i].deviceId, record->samples[i].level};
        callback_->data = &sample;
        callback_->payload = msg;
        logDebug(log_, L"FastRssRequestImpl::writeStreamMsg(%p) notify the message callback object",
                 static_cast<const void*>(record));
        callback_->notify();
        // sample lives for one pass of the loop, so the callback must not be left with a pointer
        // to it; dropping payload ends its hold on the record.
        callback_->data = nullptr;
        callback_->payload.reset();
    }
}

void FastRssRequestImpl::notify(QebEvent* event)
{
    logDebug(log_, L"FastRssRequestImpl::notify(%p)", static_cast<void*>(this));
    if (!event)
        return;
    bool release = false;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        // Just the top four bits tell the kind of event: 0xE0000001 gives 0xE0000000 and counts as
        // an end.
        const uint32_t top = event->code & 0xF0000000u;
        if (top == 0x20000000u || top == 0xE0000000u) {
            closed_ = 1;
            // Closed by the buffer earlier: this end is the last call it gets.
            release = !callback_;
            if (top == 0x20000000u)
                stream_.reset(); // closed: the link lets go of it
            else
                (void)stream_.release(); // stopped by the sensor: forgotten
        }
        if (relay_ && !release)
            relay_->postQebEvent(*event);
    }
    // Done after the guard is gone, since freeing the request destroys lock_ with it.
    if (release)
        ClosedRequests::library().release(this);
}

bool FastRssRequestImpl::close()
{
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        // Cleared even when the stream has already ended, so the callback is let go in both cases.
        // The false below tells the buffer that it can free the request now instead of parking it.
        callback_.reset();
        if (!stream_)
            return false;
        closed_ = 1;
        stream = std::move(stream_);
    }
    // Closed here, outside the lock: the link waits for a record still on its way in, which takes it.
    return true;
}

int FastRssRequestImpl::closed()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return closed_;
}
