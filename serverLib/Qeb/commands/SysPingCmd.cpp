#include "serverLib/Qeb/commands/SysPingCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

SysPingCmd::SysPingCmd() : SensorCommand(0x0003, 8) { put32(4, 0); }

} // namespace qeb
