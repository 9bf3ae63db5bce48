#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/SwPvtPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"
#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/QebStream.h"

#include <memory>

class MonitoredBand;
class NotificationCallback;
class NotificationRelay;
class OpenBuffers;
class OpenStreamHost;
class SwStreamCore;

// The one power-versus-time stream of an instance, held by the console. It is freed by whichever
// of its close and the stream's end comes second; a stream that never opened has no end to wait
// for.
class SwPvtPlotBufferImpl : public SwPvtPlotBuffer, public PvtRequest {
public:
    // The callback is registered before the stream opens (and removed again when it fails).
    SwPvtPlotBufferImpl(OpenBuffers& owner, const SwPvtStreamParams& params, MonitoredBand* band,
                        NotificationRelay* relay, std::shared_ptr<NotificationCallback> callback, OpenStreamHost* orvex);
    SwPvtPlotBufferImpl(const SwPvtPlotBufferImpl&) = delete;
    SwPvtPlotBufferImpl& operator=(const SwPvtPlotBufferImpl&) = delete;
    ~SwPvtPlotBufferImpl() override;

    // SwPvtPlotBuffer
    void resume() override;
    SwPvtStreamParams* getParams() override;
    int getSweep(SoftSweep& out) override;

    // OrvexStream
    void close() override;
    int getStatus() override;
    int getCount() override;
    // Also forgets the instance: a buffer detached by its instance's stop may outlive it.
    void detach() override;

    // PvtRequest (the sensor link's side)
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;
    void notify(QebEvent* event) override;

private:
    LogHandle log_;                      // bv.orvex
    OpenBuffers& owner_;                 // frees the buffer
    platform::CriticalSection lock_;     // guards everything below
    SwPvtStreamParams params_;           // as asked for, then what the sensor granted
    QebStreamPtr stream_;                // empty once detached
    bool runningKnown_ = false;          // the first record was seen
    std::unique_ptr<SwStreamCore> core_; // null when the stream failed or after detach
    OpenStreamHost* orvex_;                   // not owned; null once closed or detached
    int closeCount_ = 0;                 // close and stream end, each counted once
};
