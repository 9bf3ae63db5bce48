/*
 * Builds a fixed-length request from two ids: the stream id is already in network order and goes
 * in raw, the target id through put32.
 */
#include "serverLib/Qeb/commands/GeigerOpenCmd.h"

#include "common/NsiGeiger.h"
#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

GeigerOpenCmd::GeigerOpenCmd(QebBaseRequest* owner, uint32_t streamIdNetwork, uint32_t targetId)
    : SensorCommand(NsiGeiger::type, NsiGeiger::length, owner)
{
    putRaw32(NsiGeiger::streamId, streamIdNetwork);
    put32(NsiGeiger::instanceId, targetId);
}

} // namespace qeb
