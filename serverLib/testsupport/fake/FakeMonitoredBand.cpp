/*
 * Implements a monitored band that hands its work back to the FakeQeb owning it. Streams are
 * opened through the sensor with this band attached, and stopping goes through the sensor too,
 * since that is where the owning pointer lives.
 */
#include "serverLib/testsupport/fake/FakeMonitoredBand.h"

#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"

FakeMonitoredBand::FakeMonitoredBand(FakeQeb& sensor, uint32_t leftKHz, uint32_t rightKHz, uint32_t updateMs,
                                     uint32_t dwellMs, uint32_t points, uint32_t bandByte44, RadioBand* radioBand)
    : MonitoredBand(leftKHz, rightKHz, updateMs, dwellMs, points, 0, bandByte44, 0, false, radioBand), sensor_(sensor)
{
}

QebStream* FakeMonitoredBand::createStream(QebStreamRequest* request) { return sensor_.openStream(request, this); }

bool FakeMonitoredBand::stopMonitoring()
{
    // Nothing after this call may touch a member, which is why the result is a constant.
    sensor_.stopBand(this); // destroys this band
    return true;
}

bool FakeMonitoredBand::setAntenna(qeb::AntennaSelect antenna)
{
    // Kept on this band only; FakeQeb::antennaCalls does not see it.
    antenna_ = antenna;
    return true;
}
