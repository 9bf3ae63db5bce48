/*
 * Holds one request's sweeps, callbacks and closed flag behind one lock. add, restart and
 * markClosed do not take it, so their caller must hold it; the status, count and registration
 * calls take it themselves. Closing removes the list, so the count calls test for it before use.
 */
#include "serverLib/Orvex/libsrc/streams/hwfft/SweepStore.h"

#include "serverLib/Orvex/libsrc/FftSweep.h"

#include <mutex>

SweepStore::SweepStore(int fftType, uint32_t leftKHz, uint32_t rightKHz)
    : fftType_(fftType), leftKHz_(leftKHz), rightKHz_(rightKHz), sweeps_(std::make_unique<SweepList>())
{
}

void SweepStore::add(std::unique_ptr<FftSweep> sweep, const std::shared_ptr<StreamMsg>& record)
{
    // Kept for the announcement, since the move leaves sweep empty; the list now owns the object.
    FftSweep* added = sweep.get();
    sweeps_->add(std::move(sweep));
    callbacks_.announce(added, record);
}

void SweepStore::restart()
{
    sweeps_ = std::make_unique<SweepList>();
}

void SweepStore::markClosed()
{
    closed_ = true;
    callbacks_.clear();
    sweeps_.reset();
}

int SweepStore::status()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The flag is tested too, because restart after a close brings back a list but does not reopen
    // the store.
    if (closed_ || !sweeps_)
        return 1;
    return sweeps_->empty() ? 0 : 2;
}

uint32_t SweepStore::pointCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return sweeps_ ? sweeps_->points() : 0;
}

uint32_t SweepStore::sweepCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return sweeps_ ? static_cast<uint32_t>(sweeps_->size()) : 0;
}

uint32_t SweepStore::dimensions()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (!sweeps_)
        return 0;
    // 1000 points and 5 sweeps give 65536005. The upper half has room for point counts up to
    // 65535.
    return (sweeps_->points() << 16) | (static_cast<uint32_t>(sweeps_->size()) & 0xFFFFu);
}

void SweepStore::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.add(std::move(callback), CallbackList::Front);
}

void SweepStore::deregisterCallback(const std::shared_ptr<NotificationCallback>& callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.remove(callback);
}
