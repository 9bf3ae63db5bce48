/*
 * Runs one power-versus-time sensor stream for a single callback. The constructor copies the
 * parameters into the request, registers the callback and opens the stream; records and events
 * from the link then go through writeStreamMsg and notify to the core, which the getters read.
 * Closing detaches from the sensor, tells the host that the stream is gone and counts toward
 * destruction. The buffer is destroyed when closeCount_ reaches 2, with lock_ already released.
 */
#include "serverLib/Orvex/libsrc/streams/pv/SwPvtPlotBufferImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/OpenStreamHost.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwStreamCore.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/PvtData.h"

#include <cmath>
#include <mutex>

namespace {

// The result is 64 bits wide, but the value passes through int32_t, hence the 2.0e9 bound.
// Fractions are cut toward zero, so -12.7 gives -12; NaN, infinities and larger magnitudes give 0.
int64_t truncated(float value)
{
    return std::isfinite(value) && std::fabs(value) < 2.0e9f ? static_cast<int64_t>(static_cast<int32_t>(value)) : 0;
}

// The low 28 bits are ignored: 0x20000000 and 0xE0000000 both end the stream, 0x10010000 does not.
bool endsStream(uint32_t code)
{
    const uint32_t top = code & 0xF0000000u;
    return top == 0x20000000u || top == 0xE0000000u;
}

} // namespace

SwPvtPlotBufferImpl::SwPvtPlotBufferImpl(OpenBuffers& owner, const SwPvtStreamParams& params, MonitoredBand* band,
                                         NotificationRelay* relay, std::shared_ptr<NotificationCallback> callback,
                                         OpenStreamHost* orvex)
    : log_("bv.orvex"), owner_(owner), params_(params), orvex_(orvex)
{
    // Everything the link reads from the request has to be set before createStream gets this
    // object.
    triggerMode = params.trigger.triggerEnabled ? 1 : 0;
    centerFreqKHz = static_cast<uint32_t>(params.centreKHz);
    sweepUsecs = static_cast<uint32_t>(params.sweepUsecs);
    nPoints = static_cast<uint32_t>(params.points);
    resolutionHz = static_cast<uint32_t>(params.resolutionHz);
    referenceAmplitude = static_cast<int8_t>(params.referenceAmplitude);
    modeFlag80 = params.trigger.triggerFlag ? 1 : 0;
    triggerValue = params.trigger.triggerValue;
    triggerDelay = static_cast<uint32_t>(params.trigger.triggerDelay);

    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The core comes before the stream, so it is in place for the first record. Its clock uses the
    // plain host pointer, which is why detach drops the core along with orvex_.
    core_ = std::make_unique<SwStreamCore>(relay, [orvex] { return orvex ? orvex->getCurrentTime() : time_t(0); });
    core_->addCallback(callback);
    stream_.reset(band ? band->createStream(this) : nullptr);
    if (stream_) {
        core_->markOpened();
    } else {
        logError(log_, L"Unable to Open PvT Stream.");
        core_->removeCallback(callback);
        core_.reset();
        // One close then brings the count to 2 and frees the buffer.
        closeCount_ = 1; // nothing will end a stream that never opened
    }
}

SwPvtPlotBufferImpl::~SwPvtPlotBufferImpl()
{
    // Outlives the guard below because it is declared outside the inner block.
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        core_.reset();
            stream = std::move(stream_);
    }
    // Closed here, outside the lock: the link waits for a record still on its way in, which takes it.
}

void SwPvtPlotBufferImpl::resume()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (stream_ && stream_->resumeStream())
        logInfo(log_, L"Pvt Stream resumed");
    else
        logError(log_, L"Failed to Resume PvT Stream");
}

// Always the same object: a pointer taken before the first record shows the sensor's values once
// that record has arrived.
SwPvtStreamParams* SwPvtPlotBufferImpl::getParams()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return &params_;
}

// 0 with out unchanged when there is no core.
int SwPvtPlotBufferImpl::getSweep(SoftSweep& out)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->copySweep(out) : 0;
}

// Returns 1 after a failed open or a detach, like a core whose stream has not opened.
int SwPvtPlotBufferImpl::getStatus()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->getState() : 1;
}

int SwPvtPlotBufferImpl::getCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->getSweepCount() : 0;
}

void SwPvtPlotBufferImpl::detach()
{
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        core_.reset();
        stream = std::move(stream_);
        // Cleared with the core, so a later close or event no longer reaches for the host.
        orvex_ = nullptr;
    }
    // Closed here, outside the lock: the link waits for a record still on its way in, which takes it.
}

void SwPvtPlotBufferImpl::close()
{
    bool gone = false;
    // Read before detach, which clears orvex_; afterwards the host could not be told. If the
    // buffer was detached earlier, this is null and the host calls are skipped.
    OpenStreamHost* orvex = nullptr;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        orvex = orvex_;
    }
    detach();
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        if (orvex) {
            orvex->removeOpenStream(this);
            // Clearing the flag lets the host open another power-versus-time stream.
            orvex->setPvtOpen(false);
        }
        // The stream end may already have been counted, even while detach was closing the stream;
        // whichever step makes it 2 destroys the buffer.
        gone = ++closeCount_ >= 2;
    }
    if (gone)
        owner_.destroy(this); // nothing of this object is touched after
}

void SwPvtPlotBufferImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto* record = dynamic_cast<const PvtData*>(msg.get());
    if (!record)
        return;
    // Overwrites only what the record carries, and only once: a requested sweepUsecs of 1000 stays
    // 1000, while the centre becomes the one reported.
    if (!runningKnown_) {
        params_.centreKHz = record->centerFreqKHz;
        params_.resolutionHz = record->resolutionHz;
        // Only the low byte is kept.
        params_.triggered = static_cast<uint8_t>(record->triggered);
        params_.sensorLevel = truncated(record->sensorLevel);
        params_.recordLevel = truncated(record->recordLevel);
        runningKnown_ = true;
    }
    // Parameters are taken over even when detached, but the sweep is dropped. A missing array
    // counts as 0 points.
    if (core_)
        core_->writeSweep(record->data ? record->count : 0, record->data.get());
}

void SwPvtPlotBufferImpl::notify(QebEvent* event)
{
    if (!event)
        return;
    // The pointer is copied under the lock and used without it, because counting takes the cache's
    // mutex and then the buffers' locks; holding lock_ here would reverse that order.
    OpenStreamHost* orvex = nullptr;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        orvex = orvex_;
    }
    // Counted before this buffer's lock: the count reads the shared buffers under the cache's lock.
    const int open = orvex && event->code == qeb::EventCode::outOfResources ? orvex->countSoftwareStreams() : 0;
    bool gone = false;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        if (core_)
            core_->notify(*event, open);
        // Tested even when the core is gone, since an end arriving after close is what frees the
        // buffer.
        if (endsStream(event->code))
            gone = ++closeCount_ >= 2;
    }
    if (gone)
        owner_.destroy(this);
}
