#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// Ping (0x0003): keep-alive; the answer is ignored.
class SysPingCmd : public SensorCommand {
public:
    SysPingCmd();
};

} // namespace qeb
