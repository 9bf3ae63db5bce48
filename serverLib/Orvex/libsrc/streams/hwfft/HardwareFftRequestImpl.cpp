/*
 * Turns the records of one sensor stream into sweeps in a store that buffers share, and passes the
 * stream's events to a relay. The constructor opens the stream with this object as receiver;
 * records then enter through writeStreamMsg and events through notify. The store's lock also
 * covers stream_ and monitoredBand_. Closing empties stream_ and marks the store closed, after
 * which records are dropped. serialize writes the newest sweep, and deserialize reads a counted
 * run of them.
 */
#include "serverLib/Orvex/libsrc/streams/hwfft/HardwareFftRequestImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/FftHDSweep.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebStream.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

bool isHighResolution(int fftType)
{
    // Must agree with the record class that arrives: writeStreamMsg picks its cast by this test,
    // and serialize and deserialize rely on it for their static_casts to FftHDSweep.
    return fftType == 3 || fftType == 4;
}

std::unique_ptr<FftSweep> newSweep(int fftType)
{
    if (isHighResolution(fftType))
        return std::make_unique<FftHDSweep>(fftType);
    return std::make_unique<FftSweep>(fftType);
}

} // namespace

HardwareFftRequestImpl::HardwareFftRequestImpl(int bandId, MonitoredBand* monitoredBand, NotificationRelay* relay,
                                               int fftType)
    : log_("bv.orvex"), bandId_(bandId), relay_(relay),
      store_(std::make_shared<SweepStore>(fftType, monitoredBand ? monitoredBand->getLeftBandEdgeKHz() : 0,
                                          monitoredBand ? monitoredBand->getRightBandEdgeKHz() : 0)),
      monitoredBand_(monitoredBand)
{
    subType = orvexToQebStatType(fftType);
    // Made before the lock is taken: a record delivered from another thread meanwhile finds
    // stream_ still empty and is dropped.
    QebStreamPtr stream(monitoredBand ? monitoredBand->createStream(this) : nullptr);
    std::lock_guard<platform::CriticalSection> guard(store_->lock());
    stream_ = std::move(stream);
    if (!stream_)
        markClosed();
}

HardwareFftRequestImpl::~HardwareFftRequestImpl()
{
    close();
}

// The mapping does not keep the order: type 0 gives HWFFT_SUBTYPE_2 and type 3 gives
// HWFFT_HD_SUBTYPE_4. An unknown type such as 7 is logged and ends up with the sub-type of type 1.
qeb::HwFftSubType HardwareFftRequestImpl::orvexToQebStatType(int fftType)
{
    switch (fftType) {
    case 0: return qeb::HWFFT_SUBTYPE_2;
    case 1: return qeb::HWFFT_SUBTYPE_0;
    case 2: return qeb::HWFFT_SUBTYPE_1;
    case 3: return qeb::HWFFT_HD_SUBTYPE_4;
    case 4: return qeb::HWFFT_HD_SUBTYPE_3;
    default: {
        static const LogHandle log("bv.orvex");
        logError(log, L"orvexToQebStatType: Unrecognized hardware FFT type: %d", fftType);
        return qeb::HWFFT_SUBTYPE_0;
    }
    }
}

int HardwareFftRequestImpl::getRequestType()
{
    return requestType();
}

int HardwareFftRequestImpl::getStreamId()
{
    // Negated in 64 bits, so that even the smallest int does not overflow. Band -1 gives position
    // 1, which with a subType value of 1 packs to 0x10102. Only ids from 0 down to -255 stay clear
    // of the subType bits.
    const uint32_t position = static_cast<uint32_t>(-static_cast<int64_t>(bandId_));
    return static_cast<int>(2u | (position << 8) | (static_cast<uint32_t>(subType) << 16));
}

void HardwareFftRequestImpl::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    store_->registerCallback(std::move(callback));
}

void HardwareFftRequestImpl::deregisterCallback(std::shared_ptr<NotificationCallback> callback)
{
    store_->deregisterCallback(callback);
}

void HardwareFftRequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    // The reader side may hold the lock for a while; a record is cheaper to lose than a hang.
    std::unique_lock<platform::CriticalSection> guard(store_->lock(), std::defer_lock);
    for (int i = 0; i < kWriteLockTries && !guard.owns_lock(); ++i) {
        if (!guard.try_lock())
            std::this_thread::yield();
    }
    if (!guard.owns_lock()) {
        logWarn(log_, L"HardwareFftRequestImpl::writeStreamMsg: Deadlock detected.");
        return;
    }
    // closed() is tested besides sweeps() because restart can give a closed store a list again.
    if (!stream_ || store_->closed() || !store_->sweeps() || !msg)
        return;

    const int fftType = store_->fftType();
    std::unique_ptr<FftSweep> sweep;
    if (isHighResolution(fftType)) {
        auto* record = dynamic_cast<HwFftHDData*>(msg.get());
        if (!record)
            return;
        sweep = std::make_unique<FftHDSweep>(fftType, record->count, record->data);
    } else {
        auto* record = dynamic_cast<HwFftData*>(msg.get());
        if (!record)
            return;
        sweep = std::make_unique<FftSweep>(fftType, record->count, record->data);
    }
    // Must come before add, which copies the sweep's time into the list's last time and announces
    // the sweep, all under this lock.
    sweep->setTime(static_cast<uint32_t>(msg->timeStamp));
    store_->add(std::move(sweep), msg);
}

void HardwareFftRequestImpl::notify(QebEvent* event)
{
    if (!event)
        return;
    std::lock_guard<platform::CriticalSection> guard(store_->lock());
    // Posted before the switch, so the event that closes the stream is still relayed; after close,
    // stream_ is empty and later events are not.
    if (stream_ && relay_)
        relay_->postQebEvent(*event);
    // Only the top four bits decide: 0x20000005 closes the stream, 0xE0000005 marks the store
    // closed but leaves stream_ in place, and other codes are just relayed.
    switch (event->code & 0xF0000000u) {
    case 0x20000000u:
        close();
        break;
    case 0xE0000000u:
        markClosed();
        break;
    default:
        break;
    }
}

void HardwareFftRequestImpl::close()
{
    // Declared outside the inner block, so it is destroyed after the store has been marked closed.
    // A second close finds stream_ already empty.
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(store_->lock());
        stream = std::move(stream_);
        markClosed();
    }
    // Closed outside the lock: a player's close waits for a delivery pass (a rewind's init
    // block, a record) that may be waiting for this lock.
}

void HardwareFftRequestImpl::markClosed()
{
    store_->markClosed();
    monitoredBand_ = nullptr;
}

MonitoredBand* HardwareFftRequestImpl::getMonitoredBand()
{
    std::lock_guard<platform::CriticalSection> guard(store_->lock());
    return monitoredBand_;
}

void HardwareFftRequestImpl::serialize(FILE* file)
{
    std::lock_guard<platform::CriticalSection> guard(store_->lock());
    const SweepList* sweeps = store_->sweeps();
    const FftSweep* newest = sweeps ? sweeps->newest() : nullptr;
    DiskIO d(diskWrite, file);
    uint32_t flag = newest ? 1 : 0;
    d.u32(flag);
    if (!newest)
        return;
    // The body writes from the sweep but does not change it; a copy keeps the list's const.
    if (isHighResolution(store_->fftType())) {
        FftHDSweep copy(*static_cast<const FftHDSweep*>(newest));
        copy.diskIO(diskWrite, file, 1, 22);
    } else {
        FftSweep copy(*newest);
        copy.diskIO(diskWrite, file, 1, 22);
    }
}

void HardwareFftRequestImpl::deserialize(FILE* file, short major, short minor)
{
    std::lock_guard<platform::CriticalSection> guard(store_->lock());
    // The old list goes before anything is read, so a failed read of the count leaves an empty
    // list, not a stale one.
    store_->restart();
    SweepList& sweeps = *store_->sweeps();
    const int fftType = store_->fftType();
    DiskIO d(std::fread, file);
    uint32_t n = 0;
    d.u32(n);
    if (!d.ok())
        return;
    // The writer gives 0 or 1; anything larger is read no further than the list can hold.
    for (uint32_t i = 0; i < n && i < SweepList::kMaxSweeps; ++i) {
        std::unique_ptr<FftSweep> sweep = newSweep(fftType);
        bool ok = isHighResolution(fftType)
                      ? static_cast<FftHDSweep*>(sweep.get())->diskIO(std::fread, file, major, minor)
                      : sweep->diskIO(std::fread, file, major, minor);
        if (!ok)
            break;
        // Added to the list itself, not through the store's add, which would announce it to the
        // callbacks.
        sweeps.add(std::move(sweep));
    }
}
