/*
 * Follows one device's level: the constructor fills in the target and opens the stream,
 * writeStreamMsg() replaces the stored batch and tells the finder callback, and copySamples()
 * hands the batch to the buffer. lock_ guards the batch, status and stream between the link's
 * calls and the buffer's. close() clears finderCallback_, and notify() reads that as the sign that
 * the stream's end should free the request.
 */
#include "serverLib/Orvex/libsrc/streams/finder/GeigerRequestImpl.h"

#include "serverLib/Orvex/libsrc/DeviceFinderCallback.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/GeigerEventData.h"

#include <algorithm>
#include <mutex>

GeigerRequestImpl::GeigerRequestImpl(Qeb* qeb, bool isInterferer, uint64_t deviceId, NotificationRelay* relay,
                                     DeviceFinderCallback* finderCallback)
    : GeigerRequest(static_cast<uint32_t>(deviceId)), relay_(relay), finderCallback_(finderCallback)
{
    if (!isInterferer) {
        // The id is split into channel and address: 0x0985001122334455 gives targetIdHigh 0x0985
        // and targetMac 55 44 33 22 11 00. The low 32 bits handed to the base class are cleared,
        // as they are no id here.
        byMac = 1;
        targetId = 0;
        targetIdHigh = static_cast<uint16_t>(deviceId >> 48);
        for (int i = 0; i < 6; ++i)
            targetMac[i] = static_cast<uint8_t>(deviceId >> (8 * i));
    }
    if (finderCallback_) {
        finderCallback_->status = 3;
        finderCallback_->code = 0;
        finderCallback_->setMsg(L"Message available");
    }
    std::lock_guard<platform::CriticalSection> guard(lock_);
    stream_.reset(qeb ? qeb->createEventStream(this) : nullptr);
    if (!stream_)
        status_ = 1;
}

GeigerRequestImpl::~GeigerRequestImpl()
{
    close();
}

void GeigerRequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (!stream_)
        return;
    const auto* record = dynamic_cast<const GeigerEventData*>(msg.get());
    if (!record)
        return;
    // Anything past the tenth sample is dropped, so 12 become 10, and a record without a sample
    // array counts as empty.
    const uint32_t n = record->samples ? std::min<uint32_t>(record->count, kCapacity) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const GeigerEventData::Sample& from = record->samples[i];
        DeviceTxValue& to = samples_[i];
        to.kind = from.index == 1 || from.index == 2 ? static_cast<int32_t>(from.index) : 0;
        to.level = from.level1;
        to.deviation = from.level2;
        to.time = static_cast<uint32_t>(record->timeStamp);
    }
    count_ = static_cast<int>(n);
    // An empty batch puts the status back to 0, so old samples are no longer reported as
    // available.
    status_ = n > 0 ? 2 : 0;
    if (finderCallback_)
        finderCallback_->notify();
}

void GeigerRequestImpl::notify(QebEvent* event)
{
    if (!event)
        return;
    bool release = false;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        const uint32_t top = event->code & 0xF0000000u;
        if (top == 0x20000000u || top == 0xE0000000u) {
            status_ = 1;
            if (top == 0x20000000u)
                stream_.reset(); // closed: the link lets go of it
            else
                (void)stream_.release(); // stopped by the sensor: forgotten
            // Ends go to the finder callback and not to the relay, which gets the other events.
            if (finderCallback_)
                finderCallback_->notifyStopped();
            else
                release = true;
        } else if (relay_) {
            relay_->postQebEvent(*event);
        }
    }
    // Closed by its buffer and now ended: nothing will call it again.
    if (release)
        ClosedRequests::library().release(this);
}

int GeigerRequestImpl::copySamples(DeviceTxValue* out, int capacity)
{
    // A negative capacity also ends here, giving 0 copied.
    const int n = std::min(capacity, count_.load());
    if (!out || n <= 0)
        return 0;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    std::copy_n(samples_.begin(), n, out);
    return n;
}

bool GeigerRequestImpl::close()
{
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        finderCallback_ = nullptr;
        if (!stream_)
            return false;
        status_ = 1;
        // Moved to a local that outlives the guard, so the stream is closed with lock_ free; a
        // record then waiting for lock_ finds stream_ empty and is ignored.
        stream = std::move(stream_);
    }
    // Closed here, outside the lock: the link waits for a record still on its way in, which takes it.
    return true;
}

int GeigerRequestImpl::status()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return status_;
}
