#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include <span>

#include <cstdint>

namespace qeb {

// SetChannels (0x2025): the channel groups of the master's map.
class SetChannelsCmd : public SensorCommand {
public:
    SetChannelsCmd(uint8_t headerSize, uint8_t groupCount, std::span<const uint8_t> groups);
};

} // namespace qeb
