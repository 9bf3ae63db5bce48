#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// Debug (0x1018): sets the sensor's debug flags.
class PltDebugCmd : public SensorCommand {
public:
    explicit PltDebugCmd(uint32_t flags);
};

} // namespace qeb
