#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// FastRss (0x2026): opens a fast-RSS stream.
class FastRssOpenCmd : public SensorCommand {
public:
    FastRssOpenCmd(QebBaseRequest* owner, uint32_t streamIdNetwork);
};

} // namespace qeb
