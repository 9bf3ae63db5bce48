#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// SetAntenna (0x201A): the antenna of a band, or the session default.
class SetSmcAntCmd : public SensorCommand {
public:
    SetSmcAntCmd(QebBaseRequest* owner, uint32_t streamIdNetwork, uint8_t antenna);
};

} // namespace qeb
