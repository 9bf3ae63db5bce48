/*
 * Reads or writes one channel's summary through a single sequence of calls, so the order of calls
 * is the file layout. Version checks add, skip or convert fields, and what an older file lacks is
 * derived, reset or left alone. The file position is logged before and after.
 */
#include "serverLib/Orvex/libsrc/ChannelSummary.h"

#include "common/LogMessages.h"

#include <cstring>

namespace {

const LogHandle& serializeLog()
{
    static const LogHandle log("bv.serialize");
    return log;
}

void i64(DiskIO& d, int64_t& v)
{
    uint64_t u = static_cast<uint64_t>(v);
    uint32_t low = static_cast<uint32_t>(u), high = static_cast<uint32_t>(u >> 32);
    d.u32(low);
    d.u32(high);
    v = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

void flag(DiskIO& d, bool& v)
{
    uint8_t b = v ? 1 : 0;
    d.u8(b);
    v = b != 0;
}

// Keeps later fields aligned: reading drops four bytes, writing puts a zero in their place.
void skip4(DiskIO& d)
{
    uint32_t discarded = 0;
    d.u32(discarded);
}

} // namespace

bool ChannelSummary::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    logDebug(serializeLog(), L"ChannelSummary::diskIO(func=%c, ver=%d.%d)", d.reading() ? 'R' : 'W', major, minor);
    logDebug(serializeLog(), L"ChannelSummary Serialize pos before: %d", static_cast<int>(std::ftell(file)));
    const uint32_t version = diskVersion(major, minor);
    const uint32_t v1_7 = diskVersion(1, 7), v1_15 = diskVersion(1, 15), v1_17 = diskVersion(1, 17),
                   v1_22 = diskVersion(1, 22);
    d.i32(channelId);
    i64(d, centerFrequency);
    flag(d, wifiPresent);
    flag(d, networksPresent);
    flag(d, activityDetected);
    d.i32(totalDutyCycle);
    d.i32(aqValue0);
    d.i32(interfererCount);
    d.i32(trustedApCount);
    if (version < v1_15)
        skip4(d);
    else
        d.i32(adjacentNetworkCount);
    // A body older than 1.7 ends here, so the remaining members keep the values they had.
    if (version >= v1_7) {
        if (version >= v1_17) {
            d.f32(interfererMaxPower);
            d.f32(trustedApMaxPower);
        } else {
            // Versions 1.7 to 1.16 hold powers as whole numbers, so -70.6 is written as -70. A
            // stored interferer power of 0 means none and becomes the -93 floor.
            int32_t a = static_cast<int32_t>(interfererMaxPower), b = static_cast<int32_t>(trustedApMaxPower);
            d.i32(a);
            d.i32(b);
            interfererMaxPower = a == 0 ? -93.0f : static_cast<float>(a);
            trustedApMaxPower = static_cast<float>(b);
        }
        // Only versions 1.15 and 1.16 carry this extra word.
        if (version >= v1_15 && version < v1_17)
            skip4(d);
        d.i32(interfererDutyCycle);
        if (version >= v1_17) {
            d.i32(knownApCount);
            d.i32(unknownApCount);
            d.i32(adHocCount);
            d.f32(snr);
        } else {
            // Derived from the powers just read: -60 trusted against -93 interference gives 33 dB;
            // without a trusted network it is -1000.
            snr = trustedApCount > 0 ? trustedApMaxPower - interfererMaxPower : -1000.0f;
        }
        if (version >= v1_22) {
            d.i32(airQuality);
            d.i32(airQualityState);
        } else {
            airQuality = 0;
            airQualityState = 0;
        }
    }
    logDebug(serializeLog(), L"ChannelSummary Serialize pos after:  %d", static_cast<int>(std::ftell(file)));
    return d.ok();
}
