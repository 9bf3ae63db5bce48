/*
 * Adapts the library's two sweep buffers to the stream interfaces the plots use. One template,
 * OrvexPlotStream, holds the shared behaviour, and a kind class for each buffer translates the
 * request into library parameters, creates the buffer and translates the running parameters back.
 * Open must succeed before a stream exists, and close ends its use, since the other calls go
 * straight to the buffer.
 */
#include "kestrane/src/plots/OrvexPlotStream.h"

#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"
#include "serverLib/Orvex/libsrc/SwPvtPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"

namespace plots {

// Copies the request field by field into the library's types. The casts to unsigned don't check
// the sign, so a negative centre, span or point count would turn into a huge value.
SwPvfStreamParams PvfStreamKind::ParamsFor(const PvfRequest& r)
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

// Takes the request by value and overwrites just centre, span and points; the band, reference
// level and trigger stay as they were asked for.
PvfRequest PvfStreamKind::Opened(PvfRequest asked, const SwPvfStreamParams& running)
{
    asked.centreKhz = static_cast<std::int64_t>(running.centreKHz);
    asked.spanKhz = static_cast<std::int64_t>(running.spanKHz);
    asked.points = static_cast<std::int32_t>(running.points);
    return asked;
}

SwPlotBuffer* PvfStreamKind::Create(Orvex& orvex, SwPvfStreamParams& params,
                                    std::shared_ptr<NotificationCallback> callback)
{
    return orvex.createPvfPlotBuffer(&params, std::move(callback));
}

// Differs from the power-vs-frequency kind in sending a sweep time in microseconds and a
// resolution in Hz instead of a span.
SwPvtStreamParams PvtStreamKind::ParamsFor(const PvtPlotRequest& r)
{
    SwPvtStreamParams p;
    p.bandId = r.bandRuntimeId;
    p.centreKHz = static_cast<std::uint64_t>(r.centreKhz);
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

// Sweep time and resolution are read back along with centre and points, so the plot can scale
// itself to what is really running.
PvtPlotRequest PvtStreamKind::Opened(PvtPlotRequest asked, const SwPvtStreamParams& running)
{
    asked.centreKhz = static_cast<std::int64_t>(running.centreKHz);
    asked.sweepTime = static_cast<std::int64_t>(running.sweepUsecs);
    asked.points = static_cast<std::int64_t>(running.points);
    asked.rbwHz = static_cast<std::int64_t>(running.resolutionHz);
    return asked;
}

SwPvtPlotBuffer* PvtStreamKind::Create(Orvex& orvex, SwPvtStreamParams& params,
                                       std::shared_ptr<NotificationCallback> callback)
{
    return orvex.createPvtPlotBuffer(&params, std::move(callback));
}

template <class Kind>
std::unique_ptr<typename Kind::Stream> OrvexPlotStream<Kind>::Open(Orvex& orvex, const Request& request,
                                                                   std::shared_ptr<NotificationCallback> callback)
{
    Params params = Kind::ParamsFor(request);
    Buffer* buffer = Kind::Create(orvex, params, std::move(callback));
    // A refused buffer gives a null stream, so the caller must test the result. The original
    // request is kept as the base for getRequest.
    return buffer ? std::make_unique<OrvexPlotStream>(buffer, request) : nullptr;
}

template <class Kind>
void OrvexPlotStream<Kind>::close()
{
    if (buffer_)
        buffer_->close();
    // Forgetting the pointer makes a second close harmless. The methods below use buffer_ without
    // a check, so none of them may be called after this.
    buffer_ = nullptr;
}

template <class Kind>
int OrvexPlotStream<Kind>::getCount()
{
    return buffer_->getCount();
}

template <class Kind>
typename Kind::Request OrvexPlotStream<Kind>::getRequest()
{
    const Params* running = buffer_->getParams();
    // Until the library has parameters to report, the request is returned as it was asked.
    return running ? Kind::Opened(asked_, *running) : asked_;
}

template <class Kind>
int OrvexPlotStream<Kind>::getLatestSweep(SoftSweep& out)
{
    return buffer_->getSweep(out);
}

template <class Kind>
void OrvexPlotStream<Kind>::resume()
{
    buffer_->resume();
}

// The template's bodies live in this source file, so other sources can link only to the kinds
// instantiated here; a new kind needs its own line, placed after the definitions.
template class OrvexPlotStream<PvfStreamKind>;
template class OrvexPlotStream<PvtStreamKind>;

} // namespace plots
