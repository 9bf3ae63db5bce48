/*
 * Derives a network's ids and its level at other frequencies, and reads or writes its capture
 * record. One sequence of calls serves both directions, so the order of fields is the file format,
 * and version checks decide which fields exist.
 */
#include "serverLib/Orvex/libsrc/Bss.h"

#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"

#include <algorithm>
#include <cstdlib>

uint64_t Bss::uniqueId() const
{
    // Bit 15 is forced on: a firstSeen ending in 0x5678 gives 0xD678.
    return makeBSSId(mac, static_cast<unsigned short>((static_cast<unsigned>(firstSeen) & 0xFFFFu) | 0x8000u));
}

// The mask clears bit 12: 5180 (0x143C) becomes 0x043C, while 2437 (0x0985) stays as it is.
uint64_t Bss::geigerId() const { return makeBSSId(mac, static_cast<unsigned short>(freqMHz & 0xEFFFu)); }

uint64_t Bss::networkCategoryId() const
{
    uint64_t id = 0;
    for (int i = 0; i < 6; ++i) id |= static_cast<uint64_t>(mac[i]) << (8 * i);
    return id;
}

float Bss::getPower(int frequencyMHz) const
{
    // Widened to signed before subtracting, so a lower frequency gives no unsigned wrap.
    const long long d = std::llabs(static_cast<long long>(frequencyMHz) - static_cast<long long>(freqMHz));
    if (d < 7) return rssi;
    if (d <= 11) return rssi - 4.0f;
    if (d <= 16) return rssi - 10.0f;
    return -100.0f;
}

bool Bss::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    DeviceBodyLog lines(L"Bss", d, file, major, minor);
    const uint32_t version = diskVersion(major, minor);
    if (version >= diskVersion(1, 3)) baseDiskIO(d, version);
    d.u32(channelId);
    if (d.reading() && version < diskVersion(1, 4)) {
        channelCount = 1;
        channels[0] = static_cast<int>(channelId);
    }
    d.u32(freqMHz);
    if (version < diskVersion(1, 20)) {
        uint8_t legacyValid = 1;
        d.u8(legacyValid);
        if (d.reading() && legacyValid == 0) valid = false;
    }
    d.raw(mac, sizeof mac);
    d.u8(capFlag1);
    // Older files derive the category from capFlag1, so this must follow its read.
    if (d.reading() && version < diskVersion(1, 18)) setCategoryId(capFlag1 != 0 ? -2 : -6);
    d.u8(capFlag2);
    d.u32(infoByte5);
    d.raw(ssid, sizeof ssid);
    d.f32(rssi);
    d.u8(flagByte47);
    d.u32(infoByte48);
    d.u32(infoWord50);
    d.u32(rateCount);
    d.raw(rates, sizeof rates);
    // Limits a count from the file to the size of the rates array.
    if (d.reading()) rateCount = std::min<uint32_t>(rateCount, sizeof rates);
    return d.ok();
}
