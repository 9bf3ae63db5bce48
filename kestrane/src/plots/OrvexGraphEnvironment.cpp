/*
 * Answers the graphs' requests by forwarding them to the session's library object and applies the
 * console's plot options on the way. Without a library object it still works as an idle
 * environment: times and units are 0 and no stream is created.
 */
#include "kestrane/src/plots/OrvexGraphEnvironment.h"

#include "kestrane/src/plots/OrvexPlotStream.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

namespace plots {

std::uint32_t OrvexGraphEnvironment::CurrentTime() const
{
    return orvex_ ? static_cast<std::uint32_t>(orvex_->getCurrentTime()) : 0;
}

RtFftPlotBuffer* OrvexGraphEnvironment::CreateRtFftPlotBuffer(std::int32_t bandRuntimeId, std::int64_t startHz,
                                                              std::int64_t stopHz, int fftType,
                                                              std::shared_ptr<NotificationCallback> callback)
{
    // The library's pointer is handed on as it is, without the stream wrapper that the other two
    // kinds get.
    return orvex_ ? orvex_->createRtFftPlotBuffer(bandRuntimeId, startHz, stopHz, fftType, std::move(callback))
                  : nullptr;
}

std::unique_ptr<PvfPlotStream> OrvexGraphEnvironment::CreatePvfPlotBuffer(const PvfRequest& request,
                                                                          std::shared_ptr<NotificationCallback> callback)
{
    return orvex_ ? OrvexPvfPlotStream::Open(*orvex_, request, std::move(callback)) : nullptr;
}

std::unique_ptr<PvtPlotStream> OrvexGraphEnvironment::CreatePvtPlotBuffer(const PvtPlotRequest& request,
                                                                          std::shared_ptr<NotificationCallback> callback)
{
    return orvex_ ? OrvexPvtPlotStream::Open(*orvex_, request, std::move(callback)) : nullptr;
}

std::int64_t OrvexGraphEnvironment::RadioResolutionUnit() const
{
    return orvex_ ? orvex_->getRadioResolutionUnit() : 0;
}

bool OrvexGraphEnvironment::IsHdRtFftAllowed() const
{
    // The option and the null check come first, so the library is asked only when its answer
    // matters.
    return options_.useHdRtfft && orvex_ && orvex_->isHdRtfftSupported();
}

std::uint32_t OrvexGraphEnvironment::AdjustPlotColor(std::uint32_t colour) const
{
    // Inverts the three colour bytes and masks the top one, which a COLORREF keeps at zero:
    // 0x00C07838 becomes 0x003F87C7.
    return options_.whitePlot ? ~colour & 0x00FFFFFFu : colour;
}

} // namespace plots
