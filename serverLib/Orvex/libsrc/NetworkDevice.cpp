/*
 * Packs device identities into 64 bits and moves the base part of a device body to or from a
 * capture file. Addresses go in from the low end, so the top byte tells interferers, networks and
 * stations apart. diskIO sets up the stream and its log, then hands the fields to baseDiskIO,
 * which derived bodies can call directly.
 */
#include "serverLib/Orvex/libsrc/NetworkDevice.h"

#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"

#include <algorithm>

uint64_t NetworkDevice::makeIntfId(long tag, unsigned long instance)
{
    // The masks keep a negative tag or a wide instance out of bytes 6 and 7: tag 0x12 with
    // instance 5 gives 0x0000001200000005.
    return (static_cast<uint64_t>(static_cast<unsigned long>(tag) & 0xFFFFu) << 32) |
           (static_cast<uint64_t>(instance) & 0xFFFFFFFFu);
}

uint64_t NetworkDevice::makeBSSId(const unsigned char* mac, unsigned short tag)
{
    uint64_t id = 0;
    for (int i = 0; i < 6; ++i) id |= static_cast<uint64_t>(mac[i]) << (8 * i);
    uint8_t low = static_cast<uint8_t>(tag & 0xFF);
    // Byte 7 is never 0 (an interferer's) nor 0xFF (a station's).
    if (low == 0) low = 1;
    if (low == 255) low = 254;
    id |= static_cast<uint64_t>(tag >> 8) << 48;
    id |= static_cast<uint64_t>(low) << 56;
    return id;
}

uint64_t NetworkDevice::makeStationId(const unsigned char* mac)
{
    uint64_t id = 0xFFFF000000000000ull;
    for (int i = 0; i < 6; ++i) id |= static_cast<uint64_t>(mac[i]) << (8 * i);
    return id;
}

bool NetworkDevice::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    DeviceBodyLog lines(L"NetworkDevice", d, file, major, minor);
    return baseDiskIO(d, diskVersion(major, minor));
}

bool NetworkDevice::baseDiskIO(DiskIO& d, uint32_t version)
{
    // Older bodies lack this flag, so reading one leaves valid as it was.
    if (version >= diskVersion(1, 20)) DeviceBodyLog::flag(d, valid);
    d.i32(categoryId);
    d.i32(status);
    d.i32(firstSeen);
    d.i32(statusTime);
    if (version >= diskVersion(1, 4)) {
        d.i32(channelCount);
        for (int& channel : channels) d.i32(channel);
    }
    // A count from a file never indexes past the array.
    if (d.reading()) channelCount = std::clamp(channelCount, -1, kMaxChannels);
    return true;
}
