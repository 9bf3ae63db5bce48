#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// GeigerCntr (0x201C): follows one transmitter's level.
class GeigerOpenCmd : public SensorCommand {
public:
    GeigerOpenCmd(QebBaseRequest* owner, uint32_t streamIdNetwork, uint32_t targetId);
};

} // namespace qeb
