/*
 * Runs the 802.11 stream, whose commands depend on the session's role: a master sets up monitoring
 * and detection, a slave just asks for the network list. It can also watch one device for a Wi-Fi
 * geiger, which has no stream of its own on the sensor. Closing this stream therefore closes that
 * geiger too and tells its owner.
 */
#include "serverLib/Qeb/streams/SensorPrt1Stream.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/Wifi802Request.h"
#include "serverLib/Qeb/commands/ApListCmd.h"
#include "serverLib/Qeb/commands/Prt1OpenCmd.h"
#include "serverLib/Qeb/commands/PrtMntrCmd.h"

#include <cstring>

namespace qeb {

SensorPrt1Stream::SensorPrt1Stream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                   SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorPrt1Stream::open()
{
    // A new opening starts without a watched device, whatever an earlier geiger left behind.
    setWifiGeiger(nullptr, 0);
    if (requestMonitoring(true, request_))
        state = OPEN;
}

bool SensorPrt1Stream::requestMonitoring(bool opening, QebStreamRequest* newRequest)
{
    QebLog::write(&session->sensorLog(), QEB_INFO, 0x10000000, L"Requesting %ls",
                  opening ? L"createWifi802Stream" : L"updateWifiRequest");
    // Both base classes hold a pointer to the request. They must change together, since commands
    // here use request_ while code that holds a SensorStreamLink reads request. The switch comes
    // first because the commands below are built from request_.
    if (newRequest != request_) {
        request_ = newRequest;
        request = newRequest;
    }
    if (!session->isMaster()) {
        // The list request's result is ignored, so a slave's opening succeeds either way.
        if (opening)
            session->sendCommand(std::make_unique<ApListCmd>(request_), false);
        return true;
    }
    const auto* wifi = static_cast<const Wifi802Request*>(request_);
    bool ok = session->sendCommand(std::make_unique<PrtMntrCmd>(*session, request_, wifi, nullptr), true);
    // The send stands left of the || so that it runs even when monitoring succeeded; the other way
    // round, a true ok would skip it. If monitoring fails and this succeeds, the result is still
    // true.
    if (opening)
        ok = session->sendCommand(std::make_unique<Prt1OpenCmd>(*session, request_, true), true) || ok;
    return ok;
}

bool SensorPrt1Stream::updateRequest(QebStreamRequest* newRequest)
{
    StreamContext* s = session;
    if (!s)
        return false;
    QebAccess::Busy busy = s->busy();
    bool ok = false;
    if (!s->isOpen() || state != OPEN) {
        ok = false;
    } else if (!newRequest || newRequest->requestType() != REQ_WIFI802) {
        QebLog::write(&s->sensorLog(), QEB_WARNING, 0xD8010000, L"updateRequest invoked with invalid RequestType");
    } else if (!s->isMaster()) {
        QebLog::write(&s->sensorLog(), QEB_WARNING, 0xD8010000, L"Cannot use updateRequest as slave");
    } else {
        // Reached after all checks, so a rejected update leaves the current request in place.
        ok = requestMonitoring(false, newRequest);
    }
    return ok;
}

void SensorPrt1Stream::setWifiGeiger(const uint8_t* mac, uint16_t channelMHz)
{
    // A null mac resets everything: no watch, a zeroed address and channel 0. Otherwise mac must
    // point to six readable bytes. The context gets its own copy because the parser reads it
    // there.
    wifiGeiger_ = mac != nullptr;
    wifiGeigerMac_ = {};
    if (mac)
        std::memcpy(wifiGeigerMac_.data(), mac, wifiGeigerMac_.size());
    wifiGeigerChannel_ = mac ? channelMHz : 0;
    ctx_.watchingAddress = wifiGeiger_;
    ctx_.watchedMac = wifiGeigerMac_;
}

void SensorPrt1Stream::closeOnSensor()
{
    // Null requests turn detection off, then monitoring. One success is enough for CLOSED; if both
    // fail, closeStream() still ends in CLOSED but logs no successful close.
    if (session->isMaster()) {
        if (session->sendCommand(std::make_unique<Prt1OpenCmd>(*session, nullptr, false), true))
            state = CLOSED;
        if (session->sendCommand(std::make_unique<PrtMntrCmd>(*session, nullptr, nullptr, nullptr), true))
            state = CLOSED;
    } else {
        state = CLOSED;
    }
    // A Wi-Fi geiger cannot outlive the stream that feeds it.
    SensorStreamLink* geiger = session->findWifiGeiger();
    if (!geiger)
        return;
    // Remembered before it is overwritten, because it decides below whether the owner hears of the
    // close.
    const uint32_t was = geiger->state;
    geiger->state = CLOSED;
    if (auto* stream = dynamic_cast<SensorQebStream*>(geiger))
        session->dropQueuedRecords(stream);
    // A geiger that was already closing or closed raises no event. The event goes to the geiger's
    // request, not to this stream's.
    if ((was == NEW || was == OPEN) && geiger->request) {
        QebLog::write(&session->sensorLog(), QEB_WARNING, EventCode::streamImplicitClose, L"Implicit close of %ls",
                      common::TextCodec::fromUtf8(requestTypeName(geiger->kind)).c_str());
        session->raiseEvent(geiger->request, QEB_WARNING, EventCode::streamImplicitClose);
    }
}

StreamRecordParser::Result SensorPrt1Stream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                         std::shared_ptr<StreamMsg>& out,
                                                         StreamRecordParser::ExtraRecords&)
{
    refreshSessionContext();
    // The parser chooses the result itself, instead of it being derived from whether a message
    // came out.
    return StreamRecordParser::parseWifi802(ctx_, record, out);
}

} // namespace qeb
