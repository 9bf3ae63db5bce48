#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>

// Base of every device the sensor reports: interferers and Wi-Fi networks. Each device has a
// 64-bit identity; an interferer's top byte is 0, a network's or station's never is.
class NetworkDevice {
public:
    static constexpr int kMaxChannels = 64;

    NetworkDevice() = default;
    NetworkDevice(const NetworkDevice&) = default;
    NetworkDevice& operator=(const NetworkDevice&) = default;
    // Virtual so that a copy made by CreateCopy can be deleted through its base.
    virtual ~NetworkDevice() = default;

    virtual uint64_t uniqueId() const = 0;
    // The identity the device finder targets.
    virtual uint64_t geigerId() const = 0;
    virtual int IsValid() const { return valid ? 1 : 0; }
    virtual void SetValid(bool value) { valid = value; }
    virtual int getCategoryId() const { return categoryId; }
    virtual void setCategoryId(int id) { categoryId = id; }
    virtual bool IsInterferer() const { return false; }
    virtual float getAvgPower() const = 0;
    // The base part of every device body in capture files; always true.
    virtual bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    bool valid = false;              // the record carries a usable measurement
    int categoryId = 0;              // device or network category id
    int channelCount = 0;            // valid entries of channels, at most 64; -1: no channel information
    int channels[kMaxChannels] = {}; // ids of the channels the device occupies
    int status = 0;                  // 1 active (up), 0 down
    int firstSeen = 0;               // seconds since 1970 of the first event; part of the identity
    int statusTime = 0;              // seconds since 1970 of the latest event

protected:
    // Bytes 0-3 instance, 4-5 the tag's low 16 bits, 6-7 zero.
    static uint64_t makeIntfId(long tag, unsigned long instance);
    // Bytes 0-5 the address, 6 the tag's high byte, 7 its low byte with 0 as 1 and 255 as 254.
    static uint64_t makeBSSId(const unsigned char* mac, unsigned short tag);
    // Bytes 0-5 the address, 6-7 0xFF.
    static uint64_t makeStationId(const unsigned char* mac);
    // The base body without the virtual dispatch, for the derived bodies.
    bool baseDiskIO(DiskIO& d, uint32_t version);
};
