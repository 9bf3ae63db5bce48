#include "serverLib/Qeb/streams/SensorQebStream.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/SmcArmCmd.h"
#include "serverLib/Qeb/commands/SmcCloseCmd.h"

namespace qeb {

SensorQebStream::SensorQebStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                 SensorMonitoredBand* band)
    : ::QebStream(request), SensorStreamLink(session, request, streamId, request->requestType(), band)
{
    ctx_.nsiVersion = session->nsiVersion();
    ctx_.wifiGeigerSignal = [session](const uint8_t* mac, int level, bool lost) {
        session->wifiGeigerSignal(mac, level, lost);
    };
}

bool SensorQebStream::armStream()
{
    StreamContext* s = session;
    if (!s)
        return false;
    QebAccess::Busy busy = s->busy();
    return s->isOpen() && state == OPEN && s->sendCommand(std::make_unique<SmcArmCmd>(request_, streamIdNetwork), true);
}

void SensorQebStream::refreshSessionContext()
{
    // Parsing runs under the session lock, so the session's own map can be lent without a copy.
    // Channel sets number the sensor's own list when the session has one (a slave's, from the
    // master's channel map or the template list), else the map the caller set.
    const ChannelMap* sensorList = session->sensorChannelList();
    const ChannelMap* map = sensorList && !sensorList->entries.empty() ? sensorList : session->channelMap();
    ctx_.sessionChannelMap = std::shared_ptr<const ChannelMap>(std::shared_ptr<void>(), map);
    ctx_.nsiVersion = session->nsiVersion();
}

void SensorQebStream::closeOnSensor()
{
    session->sendCommand(std::make_unique<SmcCloseCmd>(request_, streamIdNetwork), true);
}

bool SensorQebStream::closeStream()
{
    if (kind <= REQ_MONITORED_BAND || kind == 9 || kind > REQ_FAST_RSS)
        return false;
    StreamContext* s = session;
    const QebStream* self = this; // compared after destroy(), never followed
    {
        QebAccess::Busy busy = s->busy();
        s->dropQueuedRecords(this);
        if (s->isOpen() && state == OPEN) {
            state = CLOSING;
            closeOnSensor();
            if (state == CLOSED)
                QebLog::write(&s->sensorLog(), QEB_INFO, 0xE0000000, L"Successfully closed %ls",
                              common::TextCodec::fromUtf8(requestTypeName(kind)).c_str());
        }
        state = CLOSED;
        s->destroyLink(this);
    }
    // The caller frees the request next: a record already on its way to it must arrive first.
    s->waitForDelivery(self);
    return true;
}

} // namespace qeb
