/*
 * Builds the 12-byte request that sets the antenna for the given stream id.
 */
#include "serverLib/Qeb/commands/SetSmcAntCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

SetSmcAntCmd::SetSmcAntCmd(QebBaseRequest* owner, uint32_t streamIdNetwork, uint8_t antenna)
    : SensorCommand(0x201A, 12, owner)
{
    putRaw32(4, streamIdNetwork);
    put8(8, antenna);
}

} // namespace qeb
