#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// Wifi802Detect (0x201B): the channels of 802.11 detection; none ends it.
class Prt1OpenCmd : public SensorCommand {
public:
    // withStream false builds the 8-byte record that ends detection.
    Prt1OpenCmd(CommandContext& session, QebBaseRequest* owner, bool withStream);
};

} // namespace qeb
