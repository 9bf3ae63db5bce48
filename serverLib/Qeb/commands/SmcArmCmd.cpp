#include "serverLib/Qeb/commands/SmcArmCmd.h"

#include "serverLib/Qeb/NsiBytes.h"
#include "serverLib/Qeb/SensorQebImpl.h"

namespace qeb {

SmcArmCmd::SmcArmCmd(QebBaseRequest* owner, uint32_t streamIdNetwork) : SensorCommand(0x2023, 8, owner)
{
    putRaw32(4, streamIdNetwork);
}

} // namespace qeb
