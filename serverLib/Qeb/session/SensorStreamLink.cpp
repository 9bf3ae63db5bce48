/*
 * Ties a stream or band to its session and carries out antenna changes. The id is kept in both
 * byte orders, so commands can take the network form as it is. An antenna change always goes to
 * the underlying band, even when asked of a stream on it.
 */
#include "serverLib/Qeb/session/SensorStreamLink.h"

#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/QebBaseRequest.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/SetSmcAntCmd.h"

#include <arpa/inet.h>

namespace qeb {

SensorStreamLink::SensorStreamLink(StreamContext* session, QebBaseRequest* request, uint32_t streamId,
                                   RequestType kind, SensorMonitoredBand* band)
    : request(request), session(session), streamId(streamId), streamIdNetwork(htonl(streamId)), kind(kind),
      band(band)
{
}

bool SensorStreamLink::setAntenna(AntennaSelect newAntenna)
{
    if (kind != REQ_MONITORED_BAND && kind != REQ_PVF && kind != REQ_PVT)
        return false;
    if (!session || !band)
        return false;
    QebAccess::Busy busy = session->busy();
    bool result = false;
    RadioBand* radio = band->getRadioBand();
    if (!session->isOpen()) {
        result = false;
    } else if (radio && radio->supportsAntenna(newAntenna) && session->nsiVersion() > NsiProtocol::versionMin) {
        // The command carries the band's request and id, not this link's. Both antenna fields
        // change only after the sensor has answered with status 0, so a refused or failed command
        // leaves the recorded antenna as it was.
        if (band->state == OPEN &&
            session->sendCommand(std::make_unique<SetSmcAntCmd>(band->request, band->streamIdNetwork, static_cast<uint8_t>(newAntenna)),
                                 true)) {
            band->antenna = static_cast<uint32_t>(newAntenna);
            antenna = static_cast<uint32_t>(newAntenna);
            result = true;
        }
    } else {
        QebLog::write(&session->sensorLog(), QEB_WARNING, 0x60020000u | band->antenna,
                      L"setAntenna: %d antenna not supported", static_cast<int>(newAntenna));
    }
    return result;
}

} // namespace qeb
