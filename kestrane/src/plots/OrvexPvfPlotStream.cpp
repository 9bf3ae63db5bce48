/*
 * Passes a trace's calls on to one library plot buffer and converts requests to and from the
 * library's parameters. A stream is usable until close drops its buffer: reading the count,
 * request or sweeps and resuming all go through that pointer, so they must come before close.
 */
#include "kestrane/src/plots/OrvexPvfPlotStream.h"

#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"

namespace plots {

void OrvexPvfPlotStream::close()
{
    if (buffer_)
        buffer_->close();
    // Clearing the pointer makes a second close, such as the destructor's, do nothing.
    buffer_ = nullptr;
}

int OrvexPvfPlotStream::getCount() { return buffer_->getCount(); }

PvfRequest OrvexPvfPlotStream::getRequest()
{
    // Starting from the asked request keeps the reference level and trigger fields, which are not
    // read back.
    PvfRequest opened = asked_;
    if (const SwPvfStreamParams* p = buffer_->getParams()) {
        opened.centreKhz = static_cast<std::int64_t>(p->centreKHz);
        opened.spanKhz = static_cast<std::int64_t>(p->spanKHz);
        opened.points = static_cast<std::int32_t>(p->points);
    }
    return opened;
}

int OrvexPvfPlotStream::getLatestSweep(SoftSweep& out) { return buffer_->getSweep(out); }

void OrvexPvfPlotStream::resume() { buffer_->resume(); }

SwPvfStreamParams OrvexPvfPlotStream::ParamsFor(const PvfRequest& r)
{
    SwPvfStreamParams p;
    p.bandId = r.bandRuntimeId;
    p.centreKHz = static_cast<std::uint64_t>(r.centreKhz);
    p.spanKHz = static_cast<std::uint64_t>(r.spanKhz);
    p.points = static_cast<std::uint32_t>(r.points);
    p.referenceAmplitude = r.refLevel;
    p.configSelect = static_cast<std::uint32_t>(r.reserved);
    p.optionFlag = r.flag;
    p.trigger.triggerEnabled = r.triggerOn;
    p.trigger.triggerValue = r.triggerValue;
    p.trigger.triggerDelay = r.triggerPosition;
    p.trigger.triggerFlag = r.singleTrigger;
    return p;
}

} // namespace plots
