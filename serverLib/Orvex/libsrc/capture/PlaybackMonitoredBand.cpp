/*
 * Passes stream requests on a recorded band to the player, when there is one, and answers the
 * other band controls with fixed values.
 */
#include "serverLib/Orvex/libsrc/capture/PlaybackMonitoredBand.h"

#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"

PlaybackMonitoredBand::PlaybackMonitoredBand() : MonitoredBand(0, 0, 0, 0, 1, 0, 0, 0, false, nullptr) {}

uint32_t PlaybackMonitoredBand::centreKHz() const
{
    // The division rounds down: edges 2401 and 2404 give 2402.
    return static_cast<uint32_t>((static_cast<uint64_t>(leftKHz_) + rightKHz_) / 2);
}

QebStream* PlaybackMonitoredBand::createStream(QebStreamRequest* request)
{
    return controller ? controller->createStream(request, this) : nullptr;
}

bool PlaybackMonitoredBand::stopMonitoring() { return true; }

bool PlaybackMonitoredBand::setAntenna(qeb::AntennaSelect) { return true; }

int PlaybackMonitoredBand::getAntenna() { return 0; }
