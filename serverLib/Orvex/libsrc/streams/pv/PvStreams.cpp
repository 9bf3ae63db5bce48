/*
 * Opens power-versus-frequency and power-versus-time streams and registers each result with the
 * host. The first kind shares a stream among consumers with equal parameters by way of the cache,
 * while the second gets a buffer of its own and is refused as long as the caller reports one open.
 */
#include "serverLib/Orvex/libsrc/streams/pv/PvStreams.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/OpenStreamHost.h"
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/streams/bands/MonitoredBandEntry.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwPlotBufferDecorator.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwPlotBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwPvtPlotBufferImpl.h"

PvStreams::PvStreams(OpenBuffers& buffers, OpenStreamHost& orvex) : log_("bv.orvex"), buffers_(buffers), orvex_(orvex) {}

SwPlotBuffer* PvStreams::createPvf(BandList& bands, NotificationRelay* relay, const SwPvfStreamParams& params,
                                   std::shared_ptr<NotificationCallback> callback)
{
    // A cached stream is reused without looking the band up again.
    SwPlotBufferImpl* shared = cache_.find(params);
    if (!shared) {
        MonitoredBandEntry* entry = bands.find(params.bandId);
        if (!entry) {
            logWarn(log_, L"PVF band %d is not monitored.", params.bandId);
            return nullptr;
        }
        shared = buffers_.make<SwPlotBufferImpl>(relay, entry->sensorBand, params, &orvex_);
        // Status 1 means the stream did not open. It is closed here because nobody else holds it
        // yet.
        if (shared->getStatus() == 1) {
            logError(log_, L"Failure opening PVF stream.");
            shared->close();
            return nullptr;
        }
        // Cached only after a successful opening, so a later request cannot find a failed stream.
        cache_.add(shared);
    }
    // Each caller gets a consumer of its own, even on a shared stream. The consumer itself checks
    // the stream limit and tells the callback.
    auto* consumer = buffers_.make<SwPlotBufferDecorator>(shared, &cache_, std::move(callback), &orvex_);
    orvex_.addOpenStream(consumer);
    return consumer;
}

SwPvtPlotBuffer* PvStreams::createPvt(BandList& bands, NotificationRelay* relay, const SwPvtStreamParams& params,
                                      std::shared_ptr<NotificationCallback> callback, bool pvtOpen)
{
    // Checked before the band lookup, so the callback hears of the limit even for a band that is
    // not monitored.
    if (pvtOpen) {
        if (callback) {
            callback->status = 1;
            callback->code = 0;
            callback->setMsg(L"Max Stream Limit Reached of 1 PvT stream");
            callback->data = nullptr;
            callback->payload.reset();
            callback->notify();
        }
        return nullptr;
    }
    MonitoredBandEntry* entry = bands.find(params.bandId);
    if (!entry) {
        logWarn(log_, L"PVT band %d is not monitored.", params.bandId);
        return nullptr;
    }
    auto* buffer =
        buffers_.make<SwPvtPlotBufferImpl>(params, entry->sensorBand, relay, std::move(callback), &orvex_);
    if (buffer->getStatus() == 1) {
        logError(log_, L"Failure creating PVT plot");
        buffer->close();
        return nullptr;
    }
    orvex_.addOpenStream(buffer);
    // Set only once the buffer works, so a refused attempt does not block the next one.
    orvex_.setPvtOpen(true);
    return buffer;
}
