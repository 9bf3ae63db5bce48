#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

#include <cstdint>

class DeviceTxValue;

// The latest batch of level samples of one followed device.
class DeviceFinderBuffer : public virtual OrvexStream {
public:
    DeviceFinderBuffer() = default;
    DeviceFinderBuffer(const DeviceFinderBuffer&) = default;
    DeviceFinderBuffer& operator=(const DeviceFinderBuffer&) = default;
    ~DeviceFinderBuffer() override = default;

    // Copies at most capacity samples of the latest batch; the number copied.
    virtual int getSamples(DeviceTxValue* out, int capacity) = 0;
    virtual int getSampleCount() = 0;
    // Samples a batch holds at most (10).
    virtual int getCapacity() = 0;
    // Closes the stream and opens a new one for the same device; false when the sensor refused.
    virtual bool restart() = 0;
    virtual uint64_t getDeviceId() = 0;
};
