#include "serverLib/Qeb/commands/AqOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include <algorithm>

namespace qeb {

uint16_t AqOpenCmd::lengthFor(const ChannelMap* channels)
{
    const size_t n = channels ? channels->entries.size() : 0;
    return static_cast<uint16_t>(std::min<size_t>(28 + 8 * n, 0xFFF8));
}

AqOpenCmd::AqOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork, uint32_t fieldMask,
                     const ChannelMap* channels, uint32_t nsiVersion)
    : AnsweringCommand(0x2015, lengthFor(channels), owner)
{
    putRaw32(4, bandIdNetwork);
    putRaw32(8, streamIdNetwork);
    put32(12, fieldMask);
    put8(16, 3);
    put8(17, 12);
    put16(18, 0);
    if (!channels || channels->entries.empty())
        return;
    size_t n = (length - 28u) / 8;
    // The oldest sensors take at most 263 bytes of list.
    if (nsiVersion == 0x01000001 && 8 * n > 263)
        n = 32;
    put16(22, 28);
    put8(24, static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const ChannelMapEntry& e = channels->entries[i];
        put32(28 + 8 * i, e.centerKHz - e.halfWidthKHz);
        put32(32 + 8 * i, e.centerKHz + e.halfWidthKHz);
    }
}

void AqOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (hasBytes(session, length, 16))
        *answer_ = NsiBytes::getU32(r + 12);
}

} // namespace qeb
