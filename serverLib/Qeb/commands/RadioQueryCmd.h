#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// RadioInfo (0x2010): the sensor's radio bands.
class RadioQueryCmd : public SensorCommand {
public:
    RadioQueryCmd();
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

    // Fields up to the PCB revision at +39.
    static constexpr size_t minRecordBytes = 40;
};

} // namespace qeb
