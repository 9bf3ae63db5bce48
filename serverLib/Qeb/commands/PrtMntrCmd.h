#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/ChannelMapEntry.h"
#include "serverLib/Qeb/Wifi802Request.h"

#include <cstdint>

namespace qeb {

// ProtoMonitor (0x4001): what the 802.11 scanner watches.
class PrtMntrCmd : public SensorCommand {
public:
    // Without a request all 14 payload bytes are 0. channel, when given, is the only one.
    PrtMntrCmd(CommandContext& session, QebBaseRequest* owner, const Wifi802Request* request,
               const ChannelMapEntry* channel);
    // Byte 6 of the answer tells how the 802.11 stream's station records read (byte 43).
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

    static uint16_t lengthFor(CommandContext& session, const Wifi802Request* request, const ChannelMapEntry* channel);

private:
    bool forStream_ = false; // built for the 802.11 stream (not the all-zero form)
};

} // namespace qeb
