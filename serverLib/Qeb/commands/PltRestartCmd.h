/*
 * Declares a restart request that carries one 32-bit value chosen by the caller.
 */
#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// Restart (0x1010).
class PltRestartCmd : public SensorCommand {
public:
    explicit PltRestartCmd(uint32_t value);
};

} // namespace qeb
