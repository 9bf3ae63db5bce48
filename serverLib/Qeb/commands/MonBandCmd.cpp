#include "serverLib/Qeb/commands/MonBandCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/RadioBand.h"
#include <cstring>

namespace qeb {

MonBandCmd::MonBandCmd(CommandContext& session, SensorMonitoredBand& band)
    : AnsweringCommand(0x2011, 44, band.request), bandIdNetwork_(band.streamIdNetwork)
{
    const bool v12 = session.nsiVersion() >= 0x01020000;
    band.makeSymmetric();
    const uint32_t left = band.getLeftBandEdgeKHz();
    const uint32_t right = band.getRightBandEdgeKHz();
    const uint32_t updateUs = band.getUpdateMs() * 1000u;
    const uint32_t dwellUs = band.getMsecsDwell() * 1000u;
    const RadioBand* radio = band.getRadioBand();
    putRaw32(4, band.streamIdNetwork);
    put32(8, (left + right) / 2);
    put32(12, right - left);
    put32(16, v12 ? 0 : (radio ? radio->resolutionUnit : 0));
    put32(20, v12 ? 1000 : band.bandWord20());
    put32(24, updateUs);
    put32(28, dwellUs);
    put8(32, static_cast<uint8_t>(static_cast<int8_t>(band.bandLevel())));
    uint8_t flags = 0;
    if (band.bandFlag())
        flags |= 0x80;
    if (band.monRequest() && band.monRequest()->bandMode == 2)
        flags |= 0x40;
    put8(33, flags);
    put8(34, static_cast<uint8_t>(band.antenna));
    put32(36, v12 ? updateUs : 0);
    put32(40, v12 ? dwellUs : 0);
}

void MonBandCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 26))
        return;
    uint32_t id;
    std::memcpy(&id, r + 8, 4);
    if (id != bandIdNetwork_)
        return;
    BandGrant grant;
    grant.centreKHz = NsiBytes::getU32(r + 12);
    grant.spanKHz = NsiBytes::getU32(r + 16);
    grant.dwellMs = NsiBytes::getU32(r + 20) / 1000;
    grant.points = NsiBytes::getU16(r + 24);
    grant.usage = r[6];
    if (grant.points == 0 || grant.spanKHz / 2 > grant.centreKHz) {
        // The resolution divides by the point count; such a band cannot be shown.
        QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"MonitorBand");
        return;
    }
    *answer_ = grant;
}

} // namespace qeb
