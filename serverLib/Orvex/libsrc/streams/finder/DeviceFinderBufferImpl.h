#pragma once

#include "serverLib/Orvex/libsrc/DeviceFinderBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>

class DeviceFinderCallback;
class GeigerRequestImpl;
class NotificationRelay;
class OpenBuffers;
class OpenStreamHost;
class Qeb;

// The console's device finder: one level stream at a time for one device. A request it lets go
// of is parked until the sensor link ends its stream (ClosedRequests).
class DeviceFinderBufferImpl : public DeviceFinderBuffer {
public:
    DeviceFinderBufferImpl(OpenBuffers& owner, bool isInterferer, uint64_t deviceId, Qeb* qeb,
                           NotificationRelay* relay, DeviceFinderCallback* finderCallback, OpenStreamHost* orvex);
    DeviceFinderBufferImpl(const DeviceFinderBufferImpl&) = delete;
    DeviceFinderBufferImpl& operator=(const DeviceFinderBufferImpl&) = delete;
    ~DeviceFinderBufferImpl() override;

    // DeviceFinderBuffer
    int getSamples(DeviceTxValue* out, int capacity) override;
    int getSampleCount() override;
    int getCapacity() override;
    bool restart() override;
    uint64_t getDeviceId() override { return deviceId_; }

    // OrvexStream
    void close() override;
    int getStatus() override;
    int getCount() override { return getSampleCount(); }
    // Closes the stream and forgets the sensor and the instance: the instance's stop detaches,
    // and the console may restart or close the buffer after the sensor is gone.
    void detach() override;

private:
    // Frees a closed request, or parks it when its stream was open until then.
    static void retire(std::unique_ptr<GeigerRequestImpl> request, bool wasOpen);

    OpenBuffers& owner_;                          // frees the buffer
    const bool isInterferer_;                     // a classified interferer, not a network device
    const uint64_t deviceId_;                     // the followed device
    NotificationRelay* relay_;                    // the instance's relay, not owned
    DeviceFinderCallback* finderCallback_;        // the console's, not owned
    std::mutex mutex_;                            // guards the three below
    std::unique_ptr<GeigerRequestImpl> request_;  // the current stream; null after detach
    Qeb* qeb_;                                    // the sensor; null after detach
    OpenStreamHost* orvex_;                            // the instance; null after detach
};
