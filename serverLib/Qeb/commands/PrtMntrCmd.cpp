/*
 * Builds the record that tells the 802.11 scanner what to watch, either one given channel or the
 * session's Wi-Fi channels. Its timing and option fields come from the request, the session's
 * tuning values and the adapter type that PrtQueryCmd stored. For a stream request, the answer's
 * byte 6 is passed to the session.
 */
#include "serverLib/Qeb/commands/PrtMntrCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include <algorithm>

namespace qeb {

uint16_t PrtMntrCmd::lengthFor(CommandContext& session, const Wifi802Request* request, const ChannelMapEntry* channel)
{
    // Without a request the record is just its 18 fixed bytes; with one, each channel adds 2
    // bytes.
    size_t n = 0;
    if (request)
        n = channel ? 1 : (session.channelMap() ? session.channelMap()->entries.size() : 0);
    return static_cast<uint16_t>(std::min<size_t>(18 + 2 * n, 0xFFFF));
}

PrtMntrCmd::PrtMntrCmd(CommandContext& session, QebBaseRequest* owner, const Wifi802Request* request,
                       const ChannelMapEntry* channel)
    : SensorCommand(0x4001, lengthFor(session, request, channel), owner)
{
    // Returning here also leaves forStream_ false, so the handler ignores the answer to this form.
    if (!request)
        return;
    forStream_ = true;
    const QebNSIConfigParams& config = session.nsiConfig();
    const uint16_t nic = session.nicType();
    uint16_t v1 = request->monitorValue1 ? request->monitorValue1 : 20;
    // The value defaults to 20, but older sensors with an adapter type other than 1 get at least
    // 5: a requested 3 is sent as 5.
    if (nic != 1 && session.nsiVersion() < NsiProtocol::versionSlaves && v1 < 5)
        v1 = 5;
    put16(4, v1);
    put8(6, 0xE0);
    put16(8, config.protoMonitorWord8);
    if (nic == 1) {
        uint16_t w10 = request->monitorValue2;
        // The request's own value wins; otherwise the tuning value depends on whether the request
        // also set monitorValue1.
        if (w10 == 0)
            w10 = request->monitorValue1 ? config.protoMonitorWord10Type1Alt : config.protoMonitorWord10Type1;
        put16(10, w10);
        put8(12, config.protoMonitorByte12Type1);
    } else {
        put16(10, config.protoMonitorWord10);
        put8(12, config.protoMonitorByte12);
    }
    put8(13, config.protoMonitorByte13);
    put8(14, config.protoMonitorByte14);
    // The channel list starts right after the fixed part, at byte 18.
    put16(16, 18);
    const size_t room = (length - 18u) / 2;
    size_t written = 0;
    if (channel) {
        if (room >= 1)
            put16(18, static_cast<uint16_t>(channel->centerKHz / 1000));
        written = room >= 1 ? 1 : 0;
    } else if (auto wifi = session.wifiChannels()) {
        for (const auto& e : wifi->entries) {
            if (written >= room)
                break;
            // Channels are sent in whole MHz, so 2412000 kHz becomes 2412.
            put16(18 + 2 * written, static_cast<uint16_t>(e.centerKHz / 1000));
            ++written;
        }
    }
    // The map can hold more entries than there are Wi-Fi channels and the record is not shortened,
    // so this count marks how many entries are filled.
    put8(15, static_cast<uint8_t>(written));
}

void PrtMntrCmd::responseHandler(CommandContext& session, const uint8_t* record, uint16_t length)
{
    // Byte 6 exists only from a length of 7 on.
    if (!forStream_ || length < 7)
        return;
    session.setWifiMonitorByte6(record[6]);
}

} // namespace qeb
