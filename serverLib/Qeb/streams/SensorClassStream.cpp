/*
 * Runs the interferer stream, which the sensor never sees as a stream: opening loads classifier
 * templates through the session's template set, and closing unloads them. The state becomes OPEN
 * once the load succeeds or proves unnecessary, and updateRequest() turns callers away until then.
 * Records are parsed against the session's channel map, so parseRecord() refreshes the shared
 * context before each one.
 */
#include "serverLib/Qeb/streams/SensorClassStream.h"

#include "serverLib/Qeb/InterfererRequest.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/StreamContext.h"

namespace qeb {

SensorClassStream::SensorClassStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                     SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorClassStream::open()
{
    QebSensorLog* log = &session->sensorLog();
    QebLog::write(log, QEB_INFO, 0x10000000, L"Requesting createIntfStream");
    // Newer sensors hold their templates themselves; no stream command either way.
    if (session->nsiVersion() > 0x0101FFFF) {
        // Version 0x01020000 is the lowest to land here; 0x0101FFFF still downloads. The stream
        // counts as open although nothing was sent.
        state = OPEN;
        QebLog::write(log, QEB_INFO, 0x10000000, L"Classifier D/L skipped for ZUrN2");
        return;
    }
    const auto& r = *static_cast<InterfererRequest*>(request_);
    ClassifierSet::Download d;
    d.templateSecs = r.templateSecs;
    d.templateValue = r.templateValue;
    d.master = session->isMaster();
    d.nsiVersion = session->nsiVersion();
    // The download gets its own copy of the map, so it doesn't depend on how long the session
    // keeps or changes its own.
    if (const ChannelMap* map = session->channelMap())
        d.channelMap = std::make_shared<const ChannelMap>(*map);
    d.send = session->classLoadSender(request_);
    d.log = log;
    if (session->templates().download(d)) {
        state = OPEN;
    } else {
        // The state is left alone, so a later closeStream() finds the stream not open and skips
        // the unload.
        QebLog::write(log, QEB_WARNING, EventCode::classifiersFailed, L"Load of Classifiers failed");
        session->raiseEvent(session->sessionCallback(), QEB_WARNING, EventCode::classifiersFailed);
    }
}

bool SensorClassStream::updateRequest(QebStreamRequest* newRequest)
{
    StreamContext* s = session;
    if (!s)
        return false;
    // Stays in scope until the return, so it spans every check below.
    QebAccess::Busy busy = s->busy();
    bool ok = false;
    if (!s->isOpen() || state != OPEN) {
        ok = false;
    } else if (!newRequest || newRequest->requestType() != REQ_INTERFERER) {
        QebLog::write(&s->sensorLog(), QEB_WARNING, 0xD8010000, L"updateRequest invoked with invalid RequestType");
    } else if (!s->isMaster()) {
        QebLog::write(&s->sensorLog(), QEB_WARNING, 0xD8010000, L"Cannot use updateRequest as slave");
    } else {
        ok = true; // nothing to tell the sensor
    }
    return ok;
}

void SensorClassStream::closeOnSensor()
{
    // The sender is built without a request, because an unload answers to none.
    session->templates().unload(session->isMaster(), session->isOpen(), session->nsiVersion(),
                                session->classLoadSender(nullptr));
    state = CLOSED;
}

StreamRecordParser::Result SensorClassStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                          std::shared_ptr<StreamMsg>& out,
                                                          StreamRecordParser::ExtraRecords& extras)
{
    // The channel map can change between records, and the context merely borrows the session's.
    refreshSessionContext();
    out = StreamRecordParser::parseInterferer(ctx_, record, extras);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
