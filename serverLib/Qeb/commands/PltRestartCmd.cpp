/*
 * Builds an 8-byte record with the caller's value at byte 4.
 */
#include "serverLib/Qeb/commands/PltRestartCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

PltRestartCmd::PltRestartCmd(uint32_t value) : SensorCommand(0x1010, 8) { put32(4, value); }

} // namespace qeb
