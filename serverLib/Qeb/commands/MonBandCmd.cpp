/*
 * Asks the sensor to monitor a band and turns its answer into a grant. The constructor adjusts the
 * band, then converts its edges and times to the record's units, with some fields depending on the
 * sensor's version. The handler accepts only an answer that carries the same stream id and
 * describes a usable band.
 */
#include "serverLib/Qeb/commands/MonBandCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/RadioBand.h"
#include "common/NsiMonitorBand.h"
#include <cstring>

namespace qeb {

using M = NsiMonitorBand;

MonBandCmd::MonBandCmd(CommandContext& session, SensorMonitoredBand& band)
    : AnsweringCommand(M::type, M::length, band.request), bandIdNetwork_(band.streamIdNetwork)
{
    const bool v12 = session.nsiVersion() >= 0x01020000;
    // This changes the caller's band, and must come before the edges are read so that the centre
    // and span describe the adjusted band.
    band.makeSymmetric();
    const uint32_t left = band.getLeftBandEdgeKHz();
    const uint32_t right = band.getRightBandEdgeKHz();
    const uint32_t updateUs = band.getUpdateMs() * 1000u;
    const uint32_t dwellUs = band.getMsecsDwell() * 1000u;
    const RadioBand* radio = band.getRadioBand();
    putRaw32(M::streamId, band.streamIdNetwork);
    put32(M::centreKHz, (left + right) / 2);
    put32(M::spanKHz, right - left);
    // Sensors from 0x01020000 on get 0 here, a fixed resolution of 1000, and the update and dwell
    // times repeated in the last two fields; older ones get the radio's and band's own values and
    // 0 in those two.
    put32(M::sampleBandKHz, v12 ? 0 : (radio ? radio->resolutionUnit : 0));
    put32(M::resolutionKHz, v12 ? 1000 : band.bandWord20());
    put32(M::maxSweepUs, updateUs);
    put32(M::dwellUs, dwellUs);
    // The casts keep the sign in one byte: a level of -60 is sent as 0xC4.
    put8(M::refLevel, static_cast<uint8_t>(static_cast<int8_t>(band.bandLevel())));
    uint8_t flags = 0;
    if (band.bandFlag())
        flags |= M::flagNoRefLevel;
    if (band.monRequest() && band.monRequest()->bandMode == 2)
        flags |= M::flagBandMode2;
    put8(M::flags, flags);
    put8(M::antenna, static_cast<uint8_t>(band.antenna));
    put32(M::minSweepUs, v12 ? updateUs : 0);
    put32(M::shortDwellUs, v12 ? dwellUs : 0);
}

void MonBandCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = M::Answer;
    if (!hasBytes(session, length, A::points + 2))
        return;
    uint32_t id;
    std::memcpy(&id, r + A::streamId, 4);
    // Both ids are in record byte order, so they compare without conversion.
    if (id != bandIdNetwork_)
        return;
    BandGrant grant;
    grant.centreKHz = NsiBytes::getU32(r + A::centreKHz);
    grant.spanKHz = NsiBytes::getU32(r + A::spanKHz);
    // Microseconds are cut to whole milliseconds: 2500 becomes 2.
    grant.dwellMs = NsiBytes::getU32(r + A::dwellUs) / 1000;
    grant.points = NsiBytes::getU16(r + A::points);
    grant.usage = r[A::load];
    // Half the span above the centre would put the left edge below 0, as with centre 1000 and span
    // 4000.
    if (grant.points == 0 || grant.spanKHz / 2 > grant.centreKHz) {
        // The resolution divides by the point count; such a band cannot be shown.
        QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"MonitorBand");
        return;
    }
    *answer_ = grant;
}

} // namespace qeb
