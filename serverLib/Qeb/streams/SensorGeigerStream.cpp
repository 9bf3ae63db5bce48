/*
 * Follows the level of one transmitter, in two forms told apart by the stream id. A non-zero id
 * has its own stream on the sensor, with the usual open and close commands. Id 0 borrows the
 * 802.11 stream, so closing it means releasing that stream's single-device watch.
 */
#include "serverLib/Qeb/streams/SensorGeigerStream.h"

#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/Wifi802Request.h"
#include "serverLib/Qeb/commands/GeigerOpenCmd.h"
#include "serverLib/Qeb/commands/PrtMntrCmd.h"
#include "serverLib/Qeb/streams/SensorPrt1Stream.h"

#include <arpa/inet.h>

namespace qeb {

// The request must be a GeigerRequest, as the cast is unchecked. targetId_ is declared before
// targetIdNetwork_, so it is set by the time htonl() reads it.
SensorGeigerStream::SensorGeigerStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                       SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band), targetId_(static_cast<GeigerRequest*>(request)->targetId),
      targetIdNetwork_(htonl(targetId_))
{
    ctx_.geigerTargetId = targetId_;
}

void SensorGeigerStream::open()
{
    // A Wi-Fi geiger rides on the 802.11 stream and has nothing to open.
    if (streamId == 0 || session->sendCommand(std::make_unique<GeigerOpenCmd>(request_, streamIdNetwork, targetId_), true))
        state = OPEN;
}

void SensorGeigerStream::closeOnSensor()
{
    if (streamId != 0) {
        SensorQebStream::closeOnSensor();
        return;
    }
    state = CLOSED;
    // The 802.11 stream may already be gone or may have stopped following a device; then there is
    // nothing to release.
    auto* wifi = dynamic_cast<SensorPrt1Stream*>(session->findStream(REQ_WIFI802));
    if (!wifi || !wifi->servesWifiGeiger())
        return;
    // Cleared before the command goes out, so the parser's context stops watching the device
    // first.
    wifi->setWifiGeiger(nullptr, 0);
    // Back to the whole channel list.
    if (wifi->state == OPEN)
        session->sendCommand(std::make_unique<PrtMntrCmd>(*session, wifi->streamRequest(),
                                            static_cast<const Wifi802Request*>(wifi->streamRequest()), nullptr),
                             true);
}

StreamRecordParser::Result SensorGeigerStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                           std::shared_ptr<StreamMsg>& out,
                                                           StreamRecordParser::ExtraRecords&)
{
    out = StreamRecordParser::parseGeiger(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
