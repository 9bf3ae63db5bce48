/*
 * Sends one 32-bit flag word right after the 4-byte header.
 */
#include "serverLib/Qeb/commands/PltDebugCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

PltDebugCmd::PltDebugCmd(uint32_t flags) : SensorCommand(0x1018, 8) { put32(4, flags); }

} // namespace qeb
