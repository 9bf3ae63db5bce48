/*
 * Feeds one power-versus-frequency sensor stream to the consumers sharing it. The constructor
 * fills the request fields and opens the stream with this object as the request; records then come
 * in through writeStreamMsg and events through notify, and both are passed to the core, which
 * keeps the newest sweep and the callbacks. The getters read under the same lock and fall back to
 * fixed values once the core is gone. Both close and a stream-ending event raise closeCount_, and
 * the buffer is destroyed when it reaches 2.
 */
#include "serverLib/Orvex/libsrc/streams/pv/SwPlotBufferImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/OpenStreamHost.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwStreamCore.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/PvfData.h"

#include <cmath>
#include <mutex>

namespace {

// Drops the fraction toward zero, so -7.9 gives -7. NaN, infinities and magnitudes from 2.0e9 up
// give 0, because converting a float outside the int32_t range is undefined.
int32_t truncated(float value)
{
    return std::isfinite(value) && std::fabs(value) < 2.0e9f ? static_cast<int32_t>(value) : 0;
}

// Only the top four bits decide: 0x20000001 ends the stream, 0x40000000 does not.
bool endsStream(uint32_t code)
{
    const uint32_t top = code & 0xF0000000u;
    return top == 0x20000000u || top == 0xE0000000u;
}

} // namespace

SwPlotBufferImpl::SwPlotBufferImpl(OpenBuffers& owner, NotificationRelay* relay, MonitoredBand* band,
                                   const SwPvfStreamParams& params, OpenStreamHost* orvex)
    : log_("bv.orvex"), owner_(owner), requested_(params), orvex_(orvex)
{
    // The request fields are filled before createStream is handed this object, so the link finds
    // them complete.
    triggerMode = params.trigger.triggerEnabled ? 1 : 0;
    centerFreqKHz = static_cast<uint32_t>(params.centreKHz);
    spanKHz = static_cast<uint32_t>(params.spanKHz);
    nPoints = params.points;
    referenceAmplitude = static_cast<int8_t>(params.referenceAmplitude);
    modeFlag20 = params.optionFlag ? 1 : 0;
    // Inverted on purpose of the mapping: configSelect 0 gives 1, any other value gives 0.
    presetSelect = params.configSelect == 0 ? 1 : 0;
    modeFlag80 = params.trigger.triggerFlag ? 1 : 0;
    triggerValue = params.trigger.triggerValue;

    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The clock captures the plain host pointer, so the core has to be dropped before the host
    // goes away; detach does that. Without a host, sweeps are stamped 0.
    core_ = std::make_unique<SwStreamCore>(relay, [orvex] { return orvex ? orvex->getCurrentTime() : time_t(0); });
    stream_.reset(band ? band->createStream(this) : nullptr);
    if (stream_) {
        core_->markOpened();
    } else {
        logError(log_, L"Unable to Open PvF Stream.");
        core_.reset();
        closeCount_ = 1; // nothing will end a stream that never opened
    }
}

SwPlotBufferImpl::~SwPlotBufferImpl()
{
    // Declared ahead of the inner block so that it outlives the guard and is released only after
    // the lock.
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        core_.reset();
            stream = std::move(stream_);
    }
    // Closed here, outside the lock: the link waits for a record still on its way in, which takes it.
}

// After detach or a failed open stream_ is empty, so this only logs the failure.
void SwPlotBufferImpl::resume()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (stream_ && stream_->resumeStream())
        logInfo(log_, L"PvF Stream resumed");
    else
        logError(log_, L"Failed to Resume PvF Stream");
}

// The pointer is used after the lock is released. It stays valid until the buffer is destroyed,
// because running_ is created once and never replaced. A pointer taken before the first record
// keeps showing the requested values.
SwPvfStreamParams* SwPlotBufferImpl::getParams()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return running_ ? running_.get() : &requested_;
}

// Without a core this returns 0 and leaves out as it was; with a core but no sweep yet, out is
// overwritten too.
int SwPlotBufferImpl::getSweep(SoftSweep& out)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->copySweep(out) : 0;
}

// 1 is also what the core reports before markOpened, so a failed or detached stream reads as not
// opened.
int SwPlotBufferImpl::getStatus()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->getState() : 1;
}

// The number of points in the newest sweep, not the number of sweeps received.
int SwPlotBufferImpl::getCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->getSweepCount() : 0;
}

// Leaves closeCount_ alone, so a detached buffer still waits for its close and its stream end. A
// second call finds both members empty.
void SwPlotBufferImpl::detach()
{
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        core_.reset();
            stream = std::move(stream_);
    }
    // Closed here, outside the lock: the link waits for a record still on its way in, which takes it.
}

void SwPlotBufferImpl::close()
{
    bool gone = false;
    detach();
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        orvex_ = nullptr;
        // Decided under the lock but acted on after its release, since lock_ is destroyed together
        // with the buffer.
        gone = ++closeCount_ >= 2;
    }
    if (gone)
        owner_.destroy(this); // nothing of this object is touched after
}

void SwPlotBufferImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto* record = dynamic_cast<const PvfData*>(msg.get());
    // A null message and any other record type end here, as the cast gives null for both.
    if (!record)
        return;
    // Only the first record sets the running parameters; later ones change the sweep alone. Fields
    // not assigned here keep their defaults, not the requested values.
    if (!running_) {
        running_ = std::make_unique<SwPvfStreamParams>();
        running_->bandId = 0;
        running_->centreKHz = record->centerFreqKHz;
        running_->spanKHz = record->spanKHz;
        running_->points = record->count;
        // Keeps the low byte only: 0x101 becomes 1.
        running_->triggered = static_cast<uint8_t>(record->triggered);
        running_->sensorLevel = truncated(record->sensorLevel);
        running_->recordLevel = truncated(record->recordLevel);
    }
    // A record without an array is written as 0 points, whatever its count says.
    if (core_)
        core_->writeSweep(record->data ? record->count : 0, record->data.get());
}

void SwPlotBufferImpl::notify(QebEvent* event)
{
    if (!event)
        return;
    // Counted before this buffer's lock: the count reads the shared buffers under the cache's lock.
    const int open = openSoftwareStreams(event->code);
    bool gone = false;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        if (core_)
            core_->notify(*event, open);
        // Counted after the core has passed the event on, so the callbacks are still there to hear
        // it.
        if (endsStream(event->code))
            gone = ++closeCount_ >= 2;
    }
    if (gone)
        owner_.destroy(this);
}

// The cache holds its mutex while it takes each buffer's lock to count callbacks. Counting with
// lock_ held would take the two in the opposite order and could deadlock, so only the host pointer
// is read under it. Other codes do not need the number.
int SwPlotBufferImpl::openSoftwareStreams(uint32_t code)
{
    if (code != qeb::EventCode::outOfResources)
        return 0;
    OpenStreamHost* orvex = nullptr;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        orvex = orvex_;
    }
    return orvex ? orvex->countSoftwareStreams() : 0;
}

// A triggered request for 512 points thus matches an untriggered 256-point stream and shares its
// sweeps.
bool SwPlotBufferImpl::sameStream(const SwPvfStreamParams& a, const SwPvfStreamParams& b)
{
    return a.bandId == b.bandId && a.centreKHz == b.centreKHz && a.configSelect == b.configSelect &&
           a.referenceAmplitude == b.referenceAmplitude && a.spanKHz == b.spanKHz && a.optionFlag == b.optionFlag;
}

bool SwPlotBufferImpl::matches(const SwPvfStreamParams& params)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The requested set is tested as well because the first record may report other values, and
    // running_ always has bandId 0; a repeat of the original request still matches.
    return (running_ && sameStream(*running_, params)) || sameStream(requested_, params);
}

void SwPlotBufferImpl::addCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (core_)
        core_->addCallback(std::move(callback));
}

void SwPlotBufferImpl::removeCallback(const std::shared_ptr<NotificationCallback>& callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (core_)
        core_->removeCallback(callback);
}

// 0 after detach, so a detached buffer no longer weighs on the cache's consumer limit.
int SwPlotBufferImpl::getCallbackCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return core_ ? core_->getCallbackCount() : 0;
}
