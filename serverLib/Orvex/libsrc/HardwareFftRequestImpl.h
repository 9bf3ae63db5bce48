#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/CallbackList.h"
#include "serverLib/Orvex/libsrc/ServerStream.h"
#include "serverLib/Orvex/libsrc/SweepList.h"
#include "serverLib/Qeb/HardwareFftRequest.h"

#include <cstdint>
#include <memory>
#include <vector>

class MonitoredBand;
class NotificationRelay;
class QebStream;
class RtFftPlotBufferImpl;

// One hardware FFT stream of one monitored band: turns each record into a sweep, keeps the
// last SweepList::kMaxSweeps of them and tells its callbacks of each new one.
class HardwareFftRequestImpl : public ServerStream, public HardwareFftRequest {
public:
    // Tries a busy lock this often before a record is dropped.
    static constexpr int kWriteLockTries = 25;

    // Opens the sensor stream at once; without one the request is closed from the start.
    // Buffers still attached when the request is deleted are detached from it then.
    HardwareFftRequestImpl(int bandId, MonitoredBand* monitoredBand, NotificationRelay* relay, int fftType);
    HardwareFftRequestImpl(const HardwareFftRequestImpl&) = delete;
    HardwareFftRequestImpl& operator=(const HardwareFftRequestImpl&) = delete;
    ~HardwareFftRequestImpl() override;

    // The sensor's sub-type of a library FFT type (0 to 4); others log an error and give 0.
    static qeb::HwFftSubType orvexToQebStatType(int fftType);

    // ServerStream
    int getRequestType() override;
    int getStreamId() override;
    // A u32 1 and the newest sweep's body, or a u32 0 without a sweep.
    void serialize(FILE* file) override;
    // Replaces the sweeps with those of an init block; calls nobody.
    void deserialize(FILE* file, short major, short minor) override;
    // The newest registration is called first.
    void registerCallback(std::shared_ptr<NotificationCallback> callback) override;
    void deregisterCallback(std::shared_ptr<NotificationCallback> callback) override;

    // HardwareFftRequest (the sensor link's side)
    void notify(QebEvent* event) override;
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;

    // Closes the sensor stream, then markClosed.
    void close();
    // 0 open without a sweep, 1 closed, 2 sweeps available.
    int getStatus();
    // The sensor link's band; null once the request is closed (the band may be gone by then).
    MonitoredBand* getMonitoredBand();
    int getBandId() const { return bandId_; }
    int getFftType() const { return fftType_; }
    // The band's edges as they were when the request was made.
    uint32_t getLeftBandEdgeKHz() const { return leftKHz_; }
    uint32_t getRightBandEdgeKHz() const { return rightKHz_; }

    // Reads for the buffers, each under the lock; 0 once closed.
    uint32_t pointCount();
    uint32_t sweepCount();
    // Point count << 16 | (sweep count & 0xFFFF).
    uint32_t dimensions();

    // The buffers reading this request (console thread only).
    void attachBuffer(RtFftPlotBufferImpl* buffer);
    void detachBuffer(RtFftPlotBufferImpl* buffer);

    // The lock and the sweeps, for the buffers' copy operations. sweeps() is null once closed.
    platform::CriticalSection& lock() { return lock_; }
    SweepList* sweeps() { return sweeps_.get(); }

private:
    // status 1, no callbacks, no sweeps; the stream is left alone.
    void markClosed();

    LogHandle log_;                     // bv.orvex
    platform::CriticalSection lock_;    // guards everything below
    int bandId_;                        // the monitored band's id (0, -1, ...)
    MonitoredBand* monitoredBand_;      // the sensor link's band, not owned; null once closed
    uint32_t leftKHz_;                  // the band's left edge
    uint32_t rightKHz_;                 // the band's right edge
    int fftType_;                       // library FFT type 0 to 4
    std::unique_ptr<SweepList> sweeps_; // null once closed
    int status_;                        // 0 open without sweep, 1 closed, 2 sweeps available
    QebStream* stream_;                 // owned until closed
    CallbackList callbacks_;            // the console's callbacks, newest first
    NotificationRelay* relay_;          // the instance's relay, not owned
    std::vector<RtFftPlotBufferImpl*> buffers_; // buffers reading this request, not owned
};
