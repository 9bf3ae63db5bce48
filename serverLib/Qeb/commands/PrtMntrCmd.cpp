#include "serverLib/Qeb/commands/PrtMntrCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/session/SensorQebImpl.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"
#include <algorithm>

namespace qeb {

uint16_t PrtMntrCmd::lengthFor(SensorQebImpl& session, const Wifi802Request* request, const ChannelMapEntry* channel)
{
    size_t n = 0;
    if (request)
        n = channel ? 1 : (session.channelMap() ? session.channelMap()->entries.size() : 0);
    return static_cast<uint16_t>(std::min<size_t>(18 + 2 * n, 0xFFFF));
}

PrtMntrCmd::PrtMntrCmd(SensorQebImpl& session, QebBaseRequest* owner, const Wifi802Request* request,
                       const ChannelMapEntry* channel)
    : SensorCommand(0x4001, lengthFor(session, request, channel), owner)
{
    if (!request)
        return;
    forStream_ = true;
    const uint16_t nic = session.nicType();
    uint16_t v1 = request->monitorValue1 ? request->monitorValue1 : 20;
    if (nic != 1 && session.nsiVersion() < NsiProtocol::versionSlaves && v1 < 5)
        v1 = 5;
    put16(4, v1);
    put8(6, 0xE0);
    put16(8, session.protoMonitorWord8);
    if (nic == 1) {
        uint16_t w10 = request->monitorValue2;
        if (w10 == 0)
            w10 = request->monitorValue1 ? session.protoMonitorWord10Type1Alt : session.protoMonitorWord10Type1;
        put16(10, w10);
        put8(12, session.protoMonitorByte12Type1);
    } else {
        put16(10, session.protoMonitorWord10);
        put8(12, session.protoMonitorByte12);
    }
    put8(13, session.protoMonitorByte13);
    put8(14, session.protoMonitorByte14);
    put16(16, 18);
    const size_t room = (length - 18u) / 2;
    size_t written = 0;
    if (channel) {
        if (room >= 1)
            put16(18, static_cast<uint16_t>(channel->centerKHz / 1000));
        written = room >= 1 ? 1 : 0;
    } else if (auto wifi = session.filterChannelMap(nullptr, true)) {
        for (const auto& e : wifi->entries) {
            if (written >= room)
                break;
            put16(18 + 2 * written, static_cast<uint16_t>(e.centerKHz / 1000));
            ++written;
        }
    }
    put8(15, static_cast<uint8_t>(written));
}

void PrtMntrCmd::responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length)
{
    if (!forStream_ || length < 7)
        return;
    if (auto* wifi = session.streams().findStream(REQ_WIFI802))
        wifi->context().wifiMonitorByte6 = record[6];
}

} // namespace qeb
