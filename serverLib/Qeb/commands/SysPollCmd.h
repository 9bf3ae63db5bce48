#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// Poll (0x0000): the sensor's system information.
class SysPollCmd : public SensorCommand {
public:
    SysPollCmd();
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
