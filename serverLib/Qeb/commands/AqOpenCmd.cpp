/*
 * Builds the request that opens an air-quality stream, optionally limited to a list of channel
 * ranges, and keeps the field mask from the answer. The static length function runs before the
 * base class is constructed, so the record already has room for the ranges. The constructor body
 * then fills the fixed fields and derives the range count back from that length.
 */
#include "serverLib/Qeb/commands/AqOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "common/NsiAirQuality.h"
#include <algorithm>

namespace qeb {

uint16_t AqOpenCmd::lengthFor(const ChannelMap* channels)
{
    const size_t n = channels ? channels->entries.size() : 0;
    // The cap keeps the length within its 16-bit field however many channels the map holds.
    return static_cast<uint16_t>(std::min<size_t>(NsiAirQuality::minLength + NsiAirQuality::rangeBytes * n, 0xFFF8));
}

AqOpenCmd::AqOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork, uint32_t fieldMask,
                     const ChannelMap* channels, uint32_t nsiVersion)
    : AnsweringCommand(NsiAirQuality::type, lengthFor(channels), owner)
{
    using Q = NsiAirQuality;
    putRaw32(Q::bandId, bandIdNetwork);
    putRaw32(Q::streamId, streamIdNetwork);
    put32(Q::fields, fieldMask);
    put8(Q::reportPeriods, 3);
    put8(Q::windowPeriods, 12);
    put16(Q::reserved, 0);
    if (!channels || channels->entries.empty())
        return;
    // Counting from the record length, not from the map, keeps the writes inside the record when
    // the length was capped.
    size_t n = (length - Q::minLength) / Q::rangeBytes;
    // The oldest sensors take at most 263 bytes of list.
    if (nsiVersion == 0x01000001 && Q::rangeBytes * n > 263)
        n = 32;
    put16(Q::selectionAt, Q::minLength);
    put8(Q::selectionSize, static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const ChannelMapEntry& e = channels->entries[i];
        // Each range goes out as its two edges: centre 2412000 with half width 11000 gives 2401000
        // and 2423000.
        put32(Q::minLength + Q::rangeBytes * i, e.centerKHz - e.halfWidthKHz);
        put32(Q::minLength + Q::rangeBytes * i + 4, e.centerKHz + e.halfWidthKHz);
    }
}

void AqOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = NsiAirQuality::Answer;
    if (hasBytes(session, length, A::length))
        *answer_ = NsiBytes::getU32(r + A::fields);
}

} // namespace qeb
