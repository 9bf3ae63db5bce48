#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/SweepStore.h"
#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/Qeb/QebStream.h"

#include <cstdint>
#include <memory>

class MonitoredBand;
class NotificationRelay;
class SweepList;

// One hardware FFT stream of one monitored band: turns each record into a sweep, keeps the
// last SweepList::kMaxSweeps of them in its store and tells the store's callbacks of each new
// one. Its buffers read the store, never the request: the store outlives the request as long
// as a buffer is in the middle of a read.
class HardwareFftRequestImpl : public ServerStream, public HardwareFftRequest {
public:
    // Tries a busy lock this often before a record is dropped.
    static constexpr int kWriteLockTries = 25;

    // Opens the sensor stream at once; without one the request is closed from the start.
    HardwareFftRequestImpl(int bandId, MonitoredBand* monitoredBand, NotificationRelay* relay, int fftType);
    HardwareFftRequestImpl(const HardwareFftRequestImpl&) = delete;
    HardwareFftRequestImpl& operator=(const HardwareFftRequestImpl&) = delete;
    // Closes the stream; buffers still reading the store find it closed.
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

    // Closes the sensor stream, then marks the store closed.
    void close();
    // 0 open without a sweep, 1 closed, 2 sweeps available.
    int getStatus() { return store_->status(); }
    // The sensor link's band; null once the request is closed (the band may be gone by then).
    MonitoredBand* getMonitoredBand();
    int getBandId() const { return bandId_; }
    int getFftType() const { return store_->fftType(); }
    // The band's edges as they were when the request was made.
    uint32_t getLeftBandEdgeKHz() const { return store_->leftKHz(); }
    uint32_t getRightBandEdgeKHz() const { return store_->rightKHz(); }

    // What the buffers read, weakly held by them.
    const std::shared_ptr<SweepStore>& store() const { return store_; }
    // The store's lock and sweeps, for tests and benchmarks; sweeps() is null once closed.
    platform::CriticalSection& lock() { return store_->lock(); }
    SweepList* sweeps() { return store_->sweeps(); }

private:
    // The store closed, the band forgotten; the stream is left alone. Under the store's lock.
    void markClosed();

    LogHandle log_;                      // bv.orvex
    const int bandId_;                   // the monitored band's id (0, -1, ...)
    NotificationRelay* const relay_;     // the instance's relay, not owned
    std::shared_ptr<SweepStore> store_;  // sweeps, callbacks, status and the lock over them
    // Under the store's lock:
    MonitoredBand* monitoredBand_;       // the sensor link's band, not owned; null once closed
    QebStreamPtr stream_;                // the sensor stream; empty once closed
};
