/*
 * Builds the keep-alive request, a fixed-length record with its status word zeroed.
 */
#include "serverLib/Qeb/commands/SysPingCmd.h"

#include "common/NsiPing.h"
#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

SysPingCmd::SysPingCmd() : SensorCommand(NsiPing::type, NsiPing::length) { put32(NsiPing::status, 0); }

} // namespace qeb
