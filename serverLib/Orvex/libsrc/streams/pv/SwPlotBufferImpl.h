#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"
#include "serverLib/Qeb/PvfRequest.h"
#include "serverLib/Qeb/QebStream.h"

#include <memory>

class MonitoredBand;
class NotificationCallback;
class NotificationRelay;
class OpenBuffers;
class OpenStreamHost;
class SwStreamCore;

// One power-versus-frequency sensor stream, shared by the consumers (decorators) that asked for
// the same sweep. It is freed by whichever of its close and the stream's end comes second; a
// stream that never opened has no end to wait for.
class SwPlotBufferImpl : public SwPlotBuffer, public PvfRequest {
public:
    SwPlotBufferImpl(OpenBuffers& owner, NotificationRelay* relay, MonitoredBand* band,
                     const SwPvfStreamParams& params, OpenStreamHost* orvex);
    SwPlotBufferImpl(const SwPlotBufferImpl&) = delete;
    SwPlotBufferImpl& operator=(const SwPlotBufferImpl&) = delete;
    ~SwPlotBufferImpl() override;

    // SwPlotBuffer
    void resume() override;
    SwPvfStreamParams* getParams() override;
    int getSweep(SoftSweep& out) override;

    // OrvexStream
    void close() override;
    int getStatus() override;
    int getCount() override;
    void detach() override;

    // PvfRequest (the sensor link's side)
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;
    void notify(QebEvent* event) override;

    // Whether params asks for this stream: band, centre, span, reference, preset and option of
    // the running or the requested parameters (points and trigger are not compared).
    bool matches(const SwPvfStreamParams& params);
    // The consumers' callbacks, on the core; nothing once detached.
    void addCallback(std::shared_ptr<NotificationCallback> callback);
    void removeCallback(const std::shared_ptr<NotificationCallback>& callback);
    int getCallbackCount();

private:
    int openSoftwareStreams(uint32_t code);
    static bool sameStream(const SwPvfStreamParams& a, const SwPvfStreamParams& b);

    LogHandle log_;                              // bv.orvex
    OpenBuffers& owner_;                         // frees the buffer
    platform::CriticalSection lock_;             // guards everything below
    QebStreamPtr stream_;                        // empty once detached
    SwPvfStreamParams requested_;                // as asked for
    std::unique_ptr<SwPvfStreamParams> running_; // from the first record
    std::unique_ptr<SwStreamCore> core_;         // null when the stream failed or after detach
    OpenStreamHost* orvex_;                           // not owned; null once closed
    int closeCount_ = 0;                         // close and stream end, each counted once
};
