/*
 * Builds the 8-byte arm request, whose only payload is the stream id.
 */
#include "serverLib/Qeb/commands/SmcArmCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

SmcArmCmd::SmcArmCmd(QebBaseRequest* owner, uint32_t streamIdNetwork) : SensorCommand(0x2023, 8, owner)
{
    putRaw32(4, streamIdNetwork);
}

} // namespace qeb
