/*
 * Builds the record that starts or ends 802.11 detection, reserving room by the size of the
 * session's channel map and then filling it from the Wi-Fi channels.
 */
#include "serverLib/Qeb/commands/Prt1OpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/ChannelMap.h"
#include <algorithm>

namespace qeb {

namespace {

uint16_t prt1Length(CommandContext& session, bool withStream)
{
    const size_t n = withStream && session.channelMap() ? session.channelMap()->entries.size() : 0;
    return static_cast<uint16_t>(std::min<size_t>(8 + 4 * n, 0xFFFC));
}

} // namespace

Prt1OpenCmd::Prt1OpenCmd(CommandContext& session, QebBaseRequest* owner, bool withStream)
    : SensorCommand(0x201B, prt1Length(session, withStream), owner)
{
    // The capacity comes from the capped length, so the loop cannot write past the record.
    const size_t n = (length - 8u) / 4;
    size_t written = 0;
    if (n > 0) {
        if (auto wifi = session.wifiChannels()) {
            for (const auto& e : wifi->entries) {
                if (written >= n)
                    break;
                put32(8 + 4 * written, e.centerKHz);
                ++written;
            }
        }
    }
    // With no channel written, both the list offset and the count are 0.
    put16(4, written ? 8 : 0);
    put8(6, static_cast<uint8_t>(written));
    // Unused room is cut off: 20 map entries reserve 88 bytes, and 13 Wi-Fi channels shrink that
    // to 60.
    if (written < n)
        shrinkTo(static_cast<uint16_t>(8 + 4 * written));
}

} // namespace qeb
