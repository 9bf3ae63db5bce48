/*
 * Turns a radio band into monitored bands of its session, whether that band was read from a
 * RadioInfo record or cloned from an entry of the master's list. Both constructors end in
 * classify(), because the flags it sets from the band edges later choose the default timings.
 * beginMonitoring() fills the gaps in a request from the band, the configuration and the session,
 * hands the new band to the session, starts it and returns a view. A null return means that no
 * band was left behind.
 */
#include "serverLib/Qeb/session/SensorRadioBand.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/TestSmcAntCmd.h"
#include "common/NsiRadioInfo.h"

namespace qeb {

using namespace std::chrono_literals;

SensorRadioBand::SensorRadioBand(StreamContext* session, uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit,
                                 uint32_t radioValue8, uint32_t radioValue16, uint32_t radioDate, uint8_t hwVersion,
                                 uint8_t descriptor25, uint8_t descriptor26, uint8_t descriptor27, uint8_t radioType,
                                 uint8_t descriptor29, int8_t minRefAmplitude, int8_t maxRefAmplitude,
                                 uint8_t antennaMask, uint8_t pcbRevision, uint8_t descriptor40,
                                 const uint8_t* serialNumber)
    : RadioBand(leftKHz, rightKHz, resolutionUnit, radioValue8, radioValue16, radioDate, hwVersion, descriptor25,
                descriptor26, descriptor27, radioType, descriptor29, minRefAmplitude, maxRefAmplitude, antennaMask,
                pcbRevision, descriptor40, serialNumber),
      session(session)
{
    classify();
}

// The base copy brings the hardware band's edges, so they are replaced before classify() runs. A
// centre of 2437000 with a span of 20000 gives 2427000 to 2447000. The left edge stops at 0, since
// an unsigned subtraction would wrap to a huge frequency.
SensorRadioBand::SensorRadioBand(StreamContext* session, const RadioBand& hw, const MasterBand& master)
    : RadioBand(hw), session(session), masterBand_(master)
{
    const uint32_t half = master.spanKHz / 2;
    leftKHz = master.centreKHz >= half ? master.centreKHz - half : 0;
    rightKHz = master.centreKHz + half;
    classify();
}

// Works on the sum of the edges, twice the centre, which avoids a halving that would lose the odd
// kHz; 64 bits keep the sum from overflowing. Edges of 2400000 and 2500000 add up to 4900000, so
// neither flag is set.
void SensorRadioBand::classify()
{
    const uint64_t sum = static_cast<uint64_t>(leftKHz) + rightKHz;
    is5GHz = sum >= 10000000u && sum <= 11800001u;
    isSub2GHz = sum < 4000002u;
}

std::unique_ptr<SensorRadioBand> SensorRadioBand::fromRadioInfo(StreamContext* session, const uint8_t* r, size_t size,
                                                                bool oldNsi)
{
    using E = NsiRadioInfo::Entry;
    // An old sensor's record has no mask to read, so the three lowest antenna bits are assumed.
    const uint8_t mask = oldNsi ? 7 : static_cast<uint8_t>(r[E::antennaMask] | 1); // antenna 0 is always there
    const uint8_t pcb = oldNsi ? 0 : r[E::pcbType];
    // The length is checked because a shorter record may end before this byte; it then counts as
    // 0.
    const uint8_t d40 = (!oldNsi && size > E::hardware40) ? r[E::hardware40] : 0;
    const uint8_t* hw = r + E::hardwareVersion;
    return std::make_unique<SensorRadioBand>(
        session, NsiBytes::getU32(r + E::leftKHz), NsiBytes::getU32(r + E::rightKHz),
        NsiBytes::getU32(r + E::sampleBandKHz), NsiBytes::getU32(r + E::usableKHz), NsiBytes::getU32(r + E::tuneStepKHz),
        NsiBytes::getU32(r + E::hardwareValue), hw[0], hw[1], hw[2], hw[3], r[E::radioType], r[E::radioType + 1],
        static_cast<int8_t>(r[E::minRefLevel]), static_cast<int8_t>(r[E::maxRefLevel]), mask, pcb, d40,
        r + E::serialNumber);
}

MonitoredBand* SensorRadioBand::beginMonitoring(QebMonBandRequest* request)
{
    StreamContext& s = *session;
    if (!request) {
        QebLog::write(&s.sensorLog(), QEB_WARNING, 0xD8010000, L"beginMonitoring invoked with NULL request");
        return nullptr;
    }
    if (request->requestType() != REQ_MONITORED_BAND) {
        QebLog::write(&s.sensorLog(), QEB_WARNING, 0xD8010000, L"beginMonitoring invoked with invalid RequestType");
        return nullptr;
    }
    // Held until the method returns, so the checks, the adoption and the start form one operation
    // on the session.
    QebAccess::Busy busy = s.busy();
    if (!s.channelMap())
        QebLog::write(&s.sensorLog(), QEB_WARNING, 0xF8100000, L"beginMonitoring() invoked and channel map not set");
    // A slave may only monitor clones of the master's bands; a plain hardware band is refused
    // here.
    if (!s.isMaster() && !masterBand_) {
        QebLog::write(&s.sensorLog(), QEB_WARNING, 0xD8010000, L"Slave client not using master's RadioBand list");
        return nullptr;
    }
    // Zero means "not given" for each edge separately, so a request may narrow just one side of
    // the band.
    const uint32_t left = request->leftBandEdgeKHz ? request->leftBandEdgeKHz : leftKHz;
    const uint32_t right = request->rightBandEdgeKHz ? request->rightBandEdgeKHz : rightKHz;
    const QebNSIConfigParams& config = s.nsiConfig();
    uint32_t update = request->bandTiming;
    if (update == 0)
        update = is5GHz ? config.defaultUpdateMs5G : (isSub2GHz ? config.defaultUpdateMsSub2G : config.defaultUpdateMs);
    uint32_t dwell = request->msecsDwell;
    if (dwell == 0)
        dwell = is5GHz ? config.defaultDwellMs5G : (isSub2GHz ? config.defaultDwellMsSub2G : config.defaultDwellMs);
    int antenna = request->antenna != ANTENNA_DEFAULT ? static_cast<int>(request->antenna) : s.defaultAntenna();
    // A clone skips this check and keeps the antenna chosen above. On a hardware band an
    // unsupported choice is not an error: the session's default replaces it.
    if (!masterBand_ && !supportsAntenna(antenna)) {
        QebLog::write(&s.sensorLog(), QEB_WARNING, 0x60020000u | static_cast<uint32_t>(s.defaultAntenna()),
                      L"RadioBand::beginMonitoring antenna %d not supported", antenna);
        antenna = s.defaultAntenna();
    }
    // Equal edges are refused too, as the band would be empty. A closed session returns null
    // without a log entry.
    if (!s.isOpen() || right <= left) {
        if (s.isOpen())
            QebLog::write(&s.sensorLog(), QEB_WARNING, 0xD8010000, L"beginMonitoring invoked with invalid band edges");
        return nullptr;
    }
    auto* band = s.adoptBand(std::make_unique<SensorMonitoredBand>(s, *this, request, left, right, update, dwell,
                                                                    antenna));
    band->start();
    // The state tells whether the start succeeded. On failure the session already owns the band,
    // so it must be destroyed through the session, not deleted here.
    if (band->state != SensorStreamLink::OPEN) {
        s.destroyLink(band);
        return nullptr;
    }
    const auto now = std::chrono::steady_clock::now();
    // The antenna test runs at most once in 5 seconds per session, however many bands are started.
    // The time is noted before sending, and the command is not waited for, so its outcome doesn't
    // affect the returned band.
    if (antenna == ANTENNA_EXTERNAL && !isSub2GHz && s.nsiVersion() > 0x01000001 && !masterBand_ &&
        now - s.lastAntennaTest() >= 5s) {
        s.setLastAntennaTest(now);
        s.sendCommand(std::make_unique<TestSmcAntCmd>(request), false);
    }
    return band;
}

} // namespace qeb
