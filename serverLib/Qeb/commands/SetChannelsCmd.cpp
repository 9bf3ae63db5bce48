/*
 * Builds the request that sends channel groups to the sensor: a fixed header followed by the group
 * bytes as given.
 */
#include "serverLib/Qeb/commands/SetChannelsCmd.h"

#include "common/NsiChannelList.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include <algorithm>
#include <cstring>

namespace qeb {

// The record length is 16 bits wide, so the total is capped at 0xFFFF.
SetChannelsCmd::SetChannelsCmd(uint8_t headerSize, uint8_t groupCount, std::span<const uint8_t> groups)
    : SensorCommand(NsiChannelList::setType,
                    static_cast<uint16_t>(std::min<size_t>(NsiChannelList::headerBytes + groups.size(), 0xFFFF)))
{
    using L = NsiChannelList;
    put8(L::groupHeaderSize, headerSize);
    put8(L::groupCount, groupCount);
    put8(L::groupsAt, L::headerBytes);
    put8(L::flags, 2);
    // The copy is sized by the capped length, not by groups.size(), so it stays within the record;
    // an empty list copies nothing.
    if (length > L::headerBytes)
        std::memcpy(buffer.get() + L::headerBytes, groups.data(), length - L::headerBytes);
}

} // namespace qeb
