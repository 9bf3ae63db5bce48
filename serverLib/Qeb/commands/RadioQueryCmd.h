#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// RadioInfo (0x2010): the sensor's radio bands.
class RadioQueryCmd : public SensorCommand {
public:
    RadioQueryCmd();
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
