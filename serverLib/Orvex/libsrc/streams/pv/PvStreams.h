#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/streams/pv/SwStreamBufferCache.h"

#include <memory>

class BandList;
class NotificationCallback;
class NotificationRelay;
class OpenBuffers;
class OpenStreamHost;
class SwPlotBuffer;
class SwPvfStreamParams;
class SwPvtPlotBuffer;
class SwPvtStreamParams;

// An instance's software sweep streams: the factories of its power-versus-frequency consumers
// (sharing streams through the cache) and of its one power-versus-time buffer.
class PvStreams {
public:
    PvStreams(OpenBuffers& buffers, OpenStreamHost& orvex);
    PvStreams(const PvStreams&) = delete;
    PvStreams& operator=(const PvStreams&) = delete;

    // A consumer over a matching open stream, or over a new one for the band; null when the band
    // is not monitored or the sensor refused the stream.
    SwPlotBuffer* createPvf(BandList& bands, NotificationRelay* relay, const SwPvfStreamParams& params,
                            std::shared_ptr<NotificationCallback> callback);
    // Null (the callback told) while a PvT buffer is open, or when the sensor refused it.
    SwPvtPlotBuffer* createPvt(BandList& bands, NotificationRelay* relay, const SwPvtStreamParams& params,
                               std::shared_ptr<NotificationCallback> callback, bool pvtOpen);
    int consumerCount() { return cache_.getConsumerCount(); }

private:
    LogHandle log_;              // bv.orvex
    OpenBuffers& buffers_;       // owner of the buffers made
    OpenStreamHost& orvex_;           // the instance
    SwStreamBufferCache cache_;  // shared PvF streams; closes them when the instance ends
};
