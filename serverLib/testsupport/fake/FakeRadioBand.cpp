/*
 * Implements a radio band that turns a monitoring request into a live FakeMonitoredBand. It fills
 * in defaults, reports the granted points back through the request and gives the new band to
 * FakeQeb, which owns it from then on.
 */
#include "serverLib/testsupport/fake/FakeRadioBand.h"

#include "serverLib/testsupport/fake/FakeMonitoredBand.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/Qeb/QebMonBandRequest.h"

namespace {
const uint8_t kSerial[6] = {0x00, 0x0B, 0x1E, 0x00, 0x00, 0x01};
}

FakeRadioBand::FakeRadioBand(FakeQeb& sensor, uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit,
                             int8_t minRefAmplitude, int8_t maxRefAmplitude)
    : RadioBand(leftKHz, rightKHz, resolutionUnit, 0, 0, 20260101, 1, 0, 0, 0, 1, 0, minRefAmplitude, maxRefAmplitude,
                0x0F, 1, 0, kSerial),
      sensor_(sensor)
{
}

MonitoredBand* FakeRadioBand::beginMonitoring(QebMonBandRequest* request)
{
    if (request == nullptr || refuse || !sensor_.isOpen()) return nullptr;
    // Zero means the radio band's own edge, each side by itself: on a band of 2400000 to 2500000,
    // a request of 2450000 and 0 gives 2450000 to 2500000.
    const uint32_t left = request->leftBandEdgeKHz != 0 ? request->leftBandEdgeKHz : leftKHz;
    const uint32_t right = request->rightBandEdgeKHz != 0 ? request->rightBandEdgeKHz : rightKHz;
    // Tested after the defaults are in, so an empty or reversed span is refused.
    if (right <= left) return nullptr;
    const uint32_t update = request->bandTiming != 0 ? request->bandTiming : 1000;
    const uint32_t dwell = request->msecsDwell != 0 ? request->msecsDwell : 35;
    // The sensor's defaults: 20 dwells per air-quality period at 1 s updates, 10 at 2 s.
    const uint32_t byte44 = update >= 2000 ? 10 : 20;
    auto band = std::make_unique<FakeMonitoredBand>(sensor_, left, right, update, dwell, points, byte44, this);
    // Must be read before the move below, which leaves the local pointer null.
    request->grantedPoints = band->getNumPoints();
    return sensor_.startBand(std::move(band), *request);
}
