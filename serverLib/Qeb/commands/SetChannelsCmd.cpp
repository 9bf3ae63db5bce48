#include "serverLib/Qeb/commands/SetChannelsCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include <algorithm>
#include <cstring>

namespace qeb {

SetChannelsCmd::SetChannelsCmd(uint8_t headerSize, uint8_t groupCount, std::span<const uint8_t> groups)
    : SensorCommand(0x2025, static_cast<uint16_t>(std::min<size_t>(8 + groups.size(), 0xFFFF)))
{
    put8(4, headerSize);
    put8(5, groupCount);
    put8(6, 8);
    put8(7, 2);
    if (length > 8)
        std::memcpy(buffer.get() + 8, groups.data(), length - 8u);
}

} // namespace qeb
