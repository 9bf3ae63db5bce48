#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// ArmStream (0x2023): re-arms a triggered stream.
class SmcArmCmd : public SensorCommand {
public:
    SmcArmCmd(QebBaseRequest* owner, uint32_t streamIdNetwork);
};

} // namespace qeb
