#include "serverLib/Qeb/commands/GeigerOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

GeigerOpenCmd::GeigerOpenCmd(QebBaseRequest* owner, uint32_t streamIdNetwork, uint32_t targetId)
    : SensorCommand(0x201C, 12, owner)
{
    putRaw32(4, streamIdNetwork);
    put32(8, targetId);
}

} // namespace qeb
