/*
 * Serves a frequency window of a hardware FFT stream by turning kHz edges into point indices and
 * applying them to the sweeps its source holds. The buffer attaches to the source on construction
 * and forgets it in detach, after which sweep reads yield nothing. Reads first retry an empty
 * window, then hold the source's lock while they touch sweeps.
 */
#include "serverLib/Orvex/libsrc/RtFftPlotBufferImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/HardwareFftRequestImpl.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <algorithm>
#include <limits>
#include <mutex>

RtFftPlotBufferImpl::RtFftPlotBufferImpl(HardwareFftRequestImpl* request, uint32_t leftKHz, uint32_t rightKHz,
                                         std::shared_ptr<NotificationCallback> callback)
    : log_("bv.orvex"), source_(request), callback_(std::move(callback)), leftKHz_(leftKHz), rightKHz_(rightKHz),
      fftType_(request ? request->getFftType() : 0)
{
    if (source_)
        source_->attachBuffer(this);
    computeWindow();
}

RtFftPlotBufferImpl::~RtFftPlotBufferImpl()
{
    // Null after detach(), so close() does not unhook the buffer twice.
    if (source_)
        source_->detachBuffer(this);
}

void RtFftPlotBufferImpl::computeWindow()
{
    if (!source_)
        return;
    const int64_t n = source_->pointCount();
    const int64_t bandLeft = source_->getLeftBandEdgeKHz();
    const int64_t bandRight = source_->getRightBandEdgeKHz();
    const int64_t span = bandRight - bandLeft;
    // Turns a distance from a band edge into points, rounded down; an edge outside the band counts
    // as distance 0. With 1000 points over 2400000 to 2500000 kHz, a window of 2420000 to 2440000
    // gives first 200 and last 999 - 600 = 399.
    auto scale = [&](int64_t x) -> int64_t { return x <= 0 || span <= 0 ? 0 : x * n / span; };
    const int64_t first = scale(static_cast<int64_t>(leftKHz_) - bandLeft);
    const int64_t last = n - 1 - scale(bandRight - static_cast<int64_t>(rightKHz_));
    first_ = static_cast<int>(std::min<int64_t>(first, std::numeric_limits<int>::max()));
    // A window wholly below the band would go further negative; -1 keeps it simply empty.
    last_ = static_cast<int>(std::max<int64_t>(last, -1));
}

int RtFftPlotBufferImpl::getLatestSweep(SoftSweep& out)
{
    if (!source_) {
        out.SetCount(0);
        return 0;
    }
    ensureWindow();
    // newest points into the source's list, so the lock is held until the values are copied.
    std::lock_guard<platform::CriticalSection> guard(source_->lock());
    SweepList* sweeps = source_->sweeps();
    const FftSweep* newest = sweeps ? sweeps->newest() : nullptr;
    if (!newest)
        return 0;
    uint32_t k = 0;
    // A shorter out receives only the left part of the window.
    for (int64_t i = first_; i <= last_ && k < out.getCount(); ++i, ++k)
        out.setValueAt(k, newest->valueAt(static_cast<uint32_t>(i)));
    out.setTime(newest->getTime());
    return static_cast<int>(k);
}

int RtFftPlotBufferImpl::shareLatestSweep(FftSweep& out)
{
    if (!source_) {
        out.reset();
        return 0;
    }
    ensureWindow();
    std::lock_guard<platform::CriticalSection> guard(source_->lock());
    SweepList* sweeps = source_->sweeps();
    const FftSweep* newest = sweeps ? sweeps->newest() : nullptr;
    if (!newest)
        return 0;
    // The sweep may hold fewer points than the window expects: with 300 points, a window of 200 to
    // 399 shares 100.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(last_) + 1, newest->getCount());
    const int64_t n = first_ < end ? end - first_ : 0;
    out.assignWindow(newest, static_cast<uint32_t>(n), static_cast<uint32_t>(first_));
    return static_cast<int>(n);
}

int RtFftPlotBufferImpl::getRecentSweeps(FftSweepCache& cache)
{
    if (!source_)
        return 0;
    ensureWindow();
    std::lock_guard<platform::CriticalSection> guard(source_->lock());
    SweepList* sweeps = source_->sweeps();
    if (!sweeps)
        return 0;
    const size_t r = std::min<size_t>(cache.size(), sweeps->size());
    // Skips the oldest surplus: 25 sweeps and a cache of 10 give 15, so the newest lands in the
    // last slot.
    const size_t skip = sweeps->size() - r;
    for (size_t j = 0; j < r; ++j) {
        const FftSweep* from = sweeps->at(skip + j);
        SoftSweep* to = cache[j];
        // An empty slot is passed over but still counts in the result.
        if (!to)
            continue;
        uint32_t k = 0;
        for (int64_t i = first_; i <= last_; ++i, ++k)
            to->setValueAt(k, from->valueAt(static_cast<uint32_t>(i)));
        // Blanks points beyond the window so values of an earlier fill do not remain.
        for (; k < to->getCount(); ++k)
            to->setValueAt(k, -std::numeric_limits<float>::infinity());
        to->setTime(from->getTime());
    }
    return static_cast<int>(r);
}

void RtFftPlotBufferImpl::ensureWindow()
{
    // A source without points gives last_ = -1, so an empty window is worked out again on later
    // reads; a filled one is kept.
    if (last_ < first_)
        computeWindow();
}

int RtFftPlotBufferImpl::getPointCount()
{
    ensureWindow();
    return std::max(last_ - first_ + 1, 0);
}

int RtFftPlotBufferImpl::getSweepCount()
{
    return source_ ? static_cast<int>(source_->sweepCount()) : 0;
}

uint32_t RtFftPlotBufferImpl::getDimensions()
{
    return source_ ? source_->dimensions() : 0;
}

int RtFftPlotBufferImpl::getFftType()
{
    // Taken at construction, so it still answers after detach.
    return fftType_;
}

void RtFftPlotBufferImpl::close()
{
    logDebug(log_, L"RtFftPlotBufferImpl::close()");
    // Must come before the delete, as it uses the members.
    detach();
    delete this;
}

int RtFftPlotBufferImpl::getStatus()
{
    return source_ ? source_->getStatus() : 1;
}

int RtFftPlotBufferImpl::getCount()
{
    return getSweepCount();
}

void RtFftPlotBufferImpl::detach()
{
    if (!source_)
        return;
    // The source is cleared last because both calls need it; a second detach then returns at once.
    source_->deregisterCallback(callback_);
    source_->detachBuffer(this);
    source_ = nullptr;
}
