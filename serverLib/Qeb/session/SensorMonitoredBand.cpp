/*
 * Opens, describes and closes one monitored band of a session. start() either copies the figures
 * of a master band that already runs or sends a command and waits for the sensor's grant; both
 * ways end in the same edge and resolution arithmetic and copy the result into the client's
 * request. stopMonitoring() reverses this and finally has the session destroy the band, so the
 * object must not be used afterwards.
 */
#include "serverLib/Qeb/session/SensorMonitoredBand.h"

#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/session/SensorRadioBand.h"
#include "serverLib/Qeb/commands/MonBandCmd.h"
#include "serverLib/Qeb/commands/SmcCloseCmd.h"

namespace qeb {

namespace {

// Points for a span at 46875 Hz each below 2 GHz, else 156250 Hz, rounded to nearest by adding
// half a step. 2400000 to 2483500 kHz is 83500000 Hz, which gives 534 points. The 64-bit span
// keeps the conversion to Hz from wrapping.
uint32_t basePoints(uint32_t leftKHz, uint32_t rightKHz, bool sub2)
{
    const uint64_t spanHz = static_cast<uint64_t>(rightKHz - leftKHz) * 1000u;
    return sub2 ? static_cast<uint32_t>((spanHz + 23437) / 46875) : static_cast<uint32_t>((spanHz + 78125) / 156250);
}

} // namespace

// The 5 GHz test comes before the sub-2 GHz one when defaults are chosen. A clone shares the
// stream id of its master band; only a band without a master draws a new id from the session.
SensorMonitoredBand::SensorMonitoredBand(StreamContext& s, SensorRadioBand& radio, QebMonBandRequest* request,
                                         uint32_t leftKHz, uint32_t rightKHz, uint32_t updateMs, uint32_t dwellMs,
                                         int antennaNumber)
    : MonitoredBand(leftKHz, rightKHz, updateMs, dwellMs, basePoints(leftKHz, rightKHz, radio.isSub2GHz),
                    radio.is5GHz ? s.nsiConfig().bandWord20Default5G
                                 : (radio.isSub2GHz ? s.nsiConfig().bandWord20DefaultSub2G
                                                    : s.nsiConfig().bandWord20Default),
                    radio.is5GHz ? s.nsiConfig().bandByte44Default5G
                                 : (radio.isSub2GHz ? s.nsiConfig().bandByte44DefaultSub2G
                                                    : s.nsiConfig().bandByte44Default),
                    -47, false, &radio),
      SensorStreamLink(&s, request, radio.masterBand() ? radio.masterBand()->streamId : s.nextStreamId(),
                       REQ_MONITORED_BAND, this),
      is5GHz(radio.is5GHz), isSub2GHz(radio.isSub2GHz), monRequest_(request), radio_(radio)
{
    SensorStreamLink::antenna = static_cast<uint32_t>(antennaNumber);
    QebLog::write(&s.sensorLog(), QEB_INFO, 0x10000000, L"Requesting MonBand [%u, %u]", leftKHz, rightKHz);
}

// Both halves are rounded down, so an odd span loses 1 kHz: 2400000 and 2483501 give centre
// 2441750 and half 41750, hence 2400000 and 2483500. The sum is widened because two edges in kHz
// can exceed 32 bits.
void SensorMonitoredBand::makeSymmetric()
{
    const uint32_t centre = static_cast<uint32_t>((static_cast<uint64_t>(leftKHz_) + rightKHz_) / 2);
    const uint32_t half = (rightKHz_ - leftKHz_) / 2;
    leftKHz_ = centre - half;
    rightKHz_ = centre + half;
}

// Needs points above 0, as the resolution is the span divided by it, rounded to nearest: 83500 kHz
// over 534 points gives 156367 Hz. The half span is rounded down, so an odd span yields edges 1
// kHz closer together.
void SensorMonitoredBand::applyResponse(uint32_t centreKHz, uint32_t spanKHz, uint32_t dwellMs, uint16_t points,
                                        uint8_t usage)
{
    leftKHz_ = centreKHz - spanKHz / 2;
    rightKHz_ = centreKHz + spanKHz / 2;
    dwellMs_ = dwellMs;
    points_ = points;
    resBWHz_ = static_cast<uint32_t>((static_cast<uint64_t>(spanKHz) * 1000u + points / 2) / points);
    radioUsage_ = usage;
    state = OPEN;
}

void SensorMonitoredBand::start()
{
    StreamContext& s = *session;
    // Zero points would divide by zero below, and a half span above the centre would wrap the
    // unsigned left edge. Such a master leaves the state and the client's request untouched.
    if (const auto* master = radio_.masterBand()) {
        // A clone: the master's band is already running.
        if (master->points == 0 || master->spanKHz / 2 > master->centreKHz) {
            QebLog::write(&s.sensorLog(), QEB_ERROR, 0xD8010000, L"Master band CF=%u has no points", master->centreKHz);
            return;
        }
        leftKHz_ = master->centreKHz - master->spanKHz / 2;
        rightKHz_ = master->centreKHz + master->spanKHz / 2;
        SensorStreamLink::antenna = master->antenna;
        points_ = master->points;
        radioUsage_ = 0;
        resBWHz_ = static_cast<uint32_t>((static_cast<uint64_t>(master->spanKHz) * 1000u + points_ / 2) / points_);
        state = OPEN;
        // Microseconds to milliseconds, rounded to nearest: 1499 becomes 1 and 1500 becomes 2.
        const uint32_t masterUpdateMs = (master->updateUs + 500) / 1000;
        if (monRequest_) {
            monRequest_->bandTiming = masterUpdateMs;
            monRequest_->leftBandEdgeKHz = leftKHz_;
            monRequest_->rightBandEdgeKHz = rightKHz_;
            monRequest_->msecsDwell = dwellMs_;
            monRequest_->antenna = static_cast<AntennaSelect>(SensorStreamLink::antenna);
            monRequest_->grantedPoints = points_;
        }
        QebLog::write(&s.sensorLog(), QEB_INFO, 0x10000000, L"Monitoring (Slave) Radio Band = (%.1f, %.1f)",
                      leftKHz_ / 1000.0, rightKHz_ / 1000.0);
        QebLog::write(&s.sensorLog(), QEB_INFO, 0x10000000, L"    dwell=%u, update=%u, points=%u, resBW=%u", dwellMs_,
                      masterUpdateMs, points_, resBWHz_);
        return;
    }
    auto command = std::make_unique<MonBandCmd>(s, *this);
    // Fetched before the command is moved away, since sendCommand() takes ownership. A successful
    // send is not enough: the answer must also have been filled in.
    const auto grant = command->answer();
    if (s.sendCommand(std::move(command), true) && *grant) {
        const BandGrant& g = **grant;
        applyResponse(g.centreKHz, g.spanKHz, g.dwellMs, g.points, g.usage);
        QebLog::write(&s.sensorLog(), QEB_INFO, 0x10000000, L"Monitoring Radio Band = (%.1f, %.1f), RadioUsage=%u%%",
                      leftKHz_ / 1000.0, rightKHz_ / 1000.0, radioUsage_);
        QebLog::write(&s.sensorLog(), QEB_INFO, 0x10000000, L"    dwell=%u, update=%u, points=%u, resBW=%u", dwellMs_,
                      updateMs_, points_, resBWHz_);
    }
    // Also reached when the band was not granted. The request then receives the figures the band
    // already had, so filled fields do not prove a grant; the state does.
    if (monRequest_) {
        monRequest_->leftBandEdgeKHz = leftKHz_;
        monRequest_->rightBandEdgeKHz = rightKHz_;
        monRequest_->antenna = static_cast<AntennaSelect>(SensorStreamLink::antenna);
        monRequest_->msecsDwell = dwellMs_;
        monRequest_->bandTiming = updateMs_;
        monRequest_->grantedPoints = points_;
    }
}

QebStream* SensorMonitoredBand::createStream(QebStreamRequest* request)
{
    return session->createBandStream(this, request);
}

bool SensorMonitoredBand::stopMonitoring()
{
    StreamContext& s = *session;
    // Keeps the session busy through the waited close and the destruction of this band.
    QebAccess::Busy busy = s.busy();
    bool closed = false;
    if (s.isOpen() && state == OPEN) {
        state = CLOSING;
        s.markBandClosing(this);
        if (radio_.masterBand()) {
            closed = true; // a clone's band belongs to the master
        } else {
            const bool sent = s.sendCommand(std::make_unique<SmcCloseCmd>(request, streamIdNetwork), true);
            // The state was CLOSING before the send, so finding CLOSED here means the close took
            // effect during the wait. A command that was sent but left the state unchanged counts
            // as unconfirmed.
            closed = sent && state == CLOSED;
        }
        if (closed)
            QebLog::write(&s.sensorLog(), QEB_INFO, 0xE0000000, L"Stopped Monitoring Radio Band = (%u, %u) MHz",
                          leftKHz_ / 1000, (rightKHz_ + 999) / 1000);
    } else {
        // Nothing is sent for a band that is not open; the call succeeds only if the band was
        // already closed.
        closed = state == CLOSED;
    }
    // Forced even without the sensor's confirmation. The result sits in a local because members
    // are gone after destroyLink().
    state = CLOSED;
    s.destroyLink(this); // the guard holds the session, not this band
    return closed;
}

} // namespace qeb
