/*
 * Builds an 8-byte request whose only payload is the stream id, already in network order.
 */
#include "serverLib/Qeb/commands/FastRssOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

FastRssOpenCmd::FastRssOpenCmd(QebBaseRequest* owner, uint32_t streamIdNetwork) : SensorCommand(0x2026, 8, owner)
{
    putRaw32(4, streamIdNetwork);
}

} // namespace qeb
