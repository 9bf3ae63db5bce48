/*
 * Copies or shares a frequency window of the sweeps in a store that is held only weakly. A sweep
 * read gets the store from source, then the window as point indices, and only then locks the store
 * to reach the sweeps. mutex_ is released before the store's lock is taken, so the two are not
 * held together. The window is worked out from the kHz edges and kept once it is not empty. detach
 * gives up the store and the callback, and close also destroys the buffer.
 */
#include "serverLib/Orvex/libsrc/streams/hwfft/RtFftPlotBufferImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/SweepStore.h"

#include <algorithm>
#include <limits>

namespace {

int fftTypeOf(const std::weak_ptr<SweepStore>& store)
{
    const auto alive = store.lock();
    return alive ? alive->fftType() : 0;
}

} // namespace

// fftType_ is declared before store_, so it is read from the parameter before that is moved away.
// Swapping the two members would read an emptied pointer.
RtFftPlotBufferImpl::RtFftPlotBufferImpl(OpenBuffers& owner, std::weak_ptr<SweepStore> store, uint32_t leftKHz,
                                         uint32_t rightKHz, std::shared_ptr<NotificationCallback> callback)
    : log_("bv.orvex"), owner_(owner), callback_(std::move(callback)), leftKHz_(leftKHz), rightKHz_(rightKHz),
      fftType_(fftTypeOf(store)), store_(std::move(store))
{
    if (const auto alive = store_.lock())
        window_ = computeWindow(*alive);
}

std::shared_ptr<SweepStore> RtFftPlotBufferImpl::source() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return store_.lock();
}

// For a band of 1000 to 2000 kHz with 500 points, a window of 1200 to 1500 kHz gives first = 200 *
// 500 / 1000 = 100 and last = 499 - 250 = 249. With no points yet, the result is 0 and -1, an
// empty window.
RtFftPlotBufferImpl::Window RtFftPlotBufferImpl::computeWindow(SweepStore& store) const
{
    const int64_t n = store.pointCount();
    const int64_t bandLeft = store.leftKHz();
    const int64_t bandRight = store.rightKHz();
    const int64_t span = bandRight - bandLeft;
    // An edge outside the band scales to 0, which clamps the window to the band; a band without
    // width must not reach the division.
    auto scale = [&](int64_t x) -> int64_t { return x <= 0 || span <= 0 ? 0 : x * n / span; };
    const int64_t first = scale(static_cast<int64_t>(leftKHz_) - bandLeft);
    const int64_t last = n - 1 - scale(bandRight - static_cast<int64_t>(rightKHz_));
    return {static_cast<int>(std::min<int64_t>(first, std::numeric_limits<int>::max())),
            static_cast<int>(std::max<int64_t>(last, -1))};
}

// computeWindow takes the store's lock through pointCount, so it runs between two short holds of
// mutex_ instead of inside one.
RtFftPlotBufferImpl::Window RtFftPlotBufferImpl::window(SweepStore& store)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (window_.last >= window_.first)
            return window_;
    }
    // A window made before the first sweep is empty; it is sized once the point count is known.
    const Window sized = computeWindow(store);
    std::lock_guard<std::mutex> guard(mutex_);
    window_ = sized;
    return sized;
}

int RtFftPlotBufferImpl::getLatestSweep(SoftSweep& out)
{
    const auto store = source();
    if (!store) {
        out.SetCount(0);
        return 0;
    }
    const Window w = window(*store);
    std::lock_guard<platform::CriticalSection> guard(store->lock());
    const SweepList* sweeps = store->sweeps();
    const FftSweep* newest = sweeps ? sweeps->newest() : nullptr;
    if (!newest)
        return 0;
    uint32_t k = 0;
    // Stops at whichever ends first: a window of 150 points read into an out of 100 copies the
    // first 100 and returns 100.
    for (int64_t i = w.first; i <= w.last && k < out.getCount(); ++i, ++k)
        out.setValueAt(k, newest->valueAt(static_cast<uint32_t>(i)));
    out.setTime(newest->getTime());
    return static_cast<int>(k);
}

int RtFftPlotBufferImpl::shareLatestSweep(FftSweep& out)
{
    const auto store = source();
    if (!store) {
        out.reset();
        return 0;
    }
    const Window w = window(*store);
    std::lock_guard<platform::CriticalSection> guard(store->lock());
    const SweepList* sweeps = store->sweeps();
    const FftSweep* newest = sweeps ? sweeps->newest() : nullptr;
    if (!newest)
        return 0;
    // last is inclusive, hence the + 1. A window of 100 to 249 over a sweep of 200 points ends at
    // 200 and shares 100 points.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(w.last) + 1, newest->getCount());
    const int64_t n = w.first < end ? end - w.first : 0;
    out.assignWindow(newest, static_cast<uint32_t>(n), static_cast<uint32_t>(w.first));
    return static_cast<int>(n);
}

int RtFftPlotBufferImpl::getRecentSweeps(FftSweepCache& cache)
{
    const auto store = source();
    if (!store)
        return 0;
    const Window w = window(*store);
    std::lock_guard<platform::CriticalSection> guard(store->lock());
    const SweepList* sweeps = store->sweeps();
    if (!sweeps)
        return 0;
    const size_t r = std::min<size_t>(cache.size(), sweeps->size());
    // Skips the older sweeps so that the newest lands last: with 10 sweeps and a cache of 3,
    // sweeps 7, 8 and 9 go to slots 0, 1 and 2. A larger cache keeps its remaining slots
    // untouched.
    const size_t skip = sweeps->size() - r;
    for (size_t j = 0; j < r; ++j) {
        const FftSweep* from = sweeps->at(skip + j);
        SoftSweep* to = cache[j];
        if (!to)
            continue;
        uint32_t k = 0;
        for (int64_t i = w.first; i <= w.last; ++i, ++k)
            to->setValueAt(k, from->valueAt(static_cast<uint32_t>(i)));
        // Overwrites points beyond the window, which could otherwise remain from an earlier read.
        for (; k < to->getCount(); ++k)
            to->setValueAt(k, -std::numeric_limits<float>::infinity());
        to->setTime(from->getTime());
    }
    return static_cast<int>(r);
}

int RtFftPlotBufferImpl::getPointCount()
{
    Window w{0, -1};
    if (const auto store = source()) {
        w = window(*store);
    } else {
        // Without a store the last known window still answers, so the count outlives the request;
        // a window that was never sized gives 0.
        std::lock_guard<std::mutex> guard(mutex_);
        w = window_;
    }
    return std::max(w.last - w.first + 1, 0);
}

int RtFftPlotBufferImpl::getSweepCount()
{
    const auto store = source();
    return store ? static_cast<int>(store->sweepCount()) : 0;
}

uint32_t RtFftPlotBufferImpl::getDimensions()
{
    const auto store = source();
    return store ? store->dimensions() : 0;
}

int RtFftPlotBufferImpl::getFftType()
{
    return fftType_;
}

void RtFftPlotBufferImpl::close()
{
    logDebug(log_, L"RtFftPlotBufferImpl::close()");
    // Must come first: destroy ends this object, and no member may be used after it.
    detach();
    owner_.destroy(this);
}

int RtFftPlotBufferImpl::getStatus()
{
    const auto store = source();
    return store ? store->status() : 1;
}

int RtFftPlotBufferImpl::getCount()
{
    return getSweepCount();
}

void RtFftPlotBufferImpl::detach()
{
    std::shared_ptr<SweepStore> store;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Taken out under mutex_ but used after it is released, because deregisterCallback takes
        // the store's lock. A second detach finds no store and does nothing.
        store = store_.lock();
        store_.reset();
    }
    if (store)
        store->deregisterCallback(callback_);
}

int RtFftPlotBufferImpl::first() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return window_.first;
}

int RtFftPlotBufferImpl::last() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return window_.last;
}
