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
    PrtMntrCmd(SensorQebImpl& session, QebBaseRequest* owner, const Wifi802Request* request,
               const ChannelMapEntry* channel);
    void responseHandler(SensorQebImpl&, const uint8_t*, uint16_t) override {}

    static uint16_t lengthFor(SensorQebImpl& session, const Wifi802Request* request, const ChannelMapEntry* channel);
};

} // namespace qeb
