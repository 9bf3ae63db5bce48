#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// TestAntenna (0x201D): checks that the external antenna is connected.
class TestSmcAntCmd : public SensorCommand {
public:
    explicit TestSmcAntCmd(QebBaseRequest* owner);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
