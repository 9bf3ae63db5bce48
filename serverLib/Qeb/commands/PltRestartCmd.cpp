#include "serverLib/Qeb/commands/PltRestartCmd.h"

#include "serverLib/Qeb/NsiBytes.h"
#include "serverLib/Qeb/SensorQebImpl.h"

namespace qeb {

PltRestartCmd::PltRestartCmd(uint32_t value) : SensorCommand(0x1010, 8) { put32(4, value); }

} // namespace qeb
