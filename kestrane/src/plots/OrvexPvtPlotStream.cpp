/*
 * Connects a power-vs-time trace to one library buffer, forwarding its calls and translating
 * requests in both directions. The buffer pointer is the only state that changes: it is set at
 * construction and nulled by close, after which only close may still be called.
 */
#include "kestrane/src/plots/OrvexPvtPlotStream.h"

#include "serverLib/Orvex/libsrc/SwPvtPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"

namespace plots {

void OrvexPvtPlotStream::close()
{
    if (buffer_)
        buffer_->close();
    // The destructor calls close again, and the null pointer keeps the buffer from being closed
    // twice.
    buffer_ = nullptr;
}

int OrvexPvtPlotStream::getCount() { return buffer_->getCount(); }

PvtPlotRequest OrvexPvtPlotStream::getRequest()
{
    // While the buffer has no parameters to report, the caller gets the asked request back
    // unchanged.
    PvtPlotRequest opened = asked_;
    if (const SwPvtStreamParams* p = buffer_->getParams()) {
        opened.centreKhz = static_cast<std::int64_t>(p->centreKHz);
        opened.sweepTime = static_cast<std::int64_t>(p->sweepUsecs);
        opened.points = static_cast<std::int64_t>(p->points);
        opened.rbwHz = static_cast<std::int64_t>(p->resolutionHz);
    }
    return opened;
}

int OrvexPvtPlotStream::getLatestSweep(SoftSweep& out) { return buffer_->getSweep(out); }

void OrvexPvtPlotStream::resume() { buffer_->resume(); }

SwPvtStreamParams OrvexPvtPlotStream::ParamsFor(const PvtPlotRequest& r)
{
    SwPvtStreamParams p;
    p.bandId = r.bandRuntimeId;
    p.centreKHz = static_cast<std::uint64_t>(r.centreKhz);
    // The sweep time is passed on unscaled, so the request must already hold microseconds.
    p.sweepUsecs = static_cast<std::uint64_t>(r.sweepTime);
    p.points = static_cast<std::uint64_t>(r.points);
    p.resolutionHz = static_cast<std::uint64_t>(r.rbwHz);
    p.referenceAmplitude = r.refLevel;
    p.trigger.triggerEnabled = r.triggerOn;
    p.trigger.triggerValue = r.triggerValue;
    p.trigger.triggerDelay = r.triggerPosition;
    p.trigger.triggerFlag = r.singleTrigger;
    return p;
}

} // namespace plots
