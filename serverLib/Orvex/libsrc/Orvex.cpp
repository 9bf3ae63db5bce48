/*
 * Judges HD support from the sensor status; no status means unsupported.
 */
#include "serverLib/Orvex/libsrc/Orvex.h"

#include "serverLib/Qeb/SensorStatus.h"

bool Orvex::isHdRtfftSupported()
{
    const std::shared_ptr<SensorStatus> status = getSensorStatus();
    return status && status->nsiVersion > 0x0100FFFFu;
}
