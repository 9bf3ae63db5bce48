#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// ProtoInfo (0x4000): the sensor's Wi-Fi cards.
class PrtQueryCmd : public SensorCommand {
public:
    PrtQueryCmd();
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
