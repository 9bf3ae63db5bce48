#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// KickOrMaster (0x0006): kicks a client or makes it master.
class KickCmd : public SensorCommand {
public:
    KickCmd(uint32_t addressNetworkOrder, uint16_t port, uint8_t option);
};

} // namespace qeb
