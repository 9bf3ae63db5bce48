/*
 * Answers a monitoring request on a recorded radio band by giving the request's centre to the
 * player, which picks the recorded band.
 */
#include "serverLib/Orvex/libsrc/capture/PlaybackRadioBand.h"

#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Qeb/QebMonBandRequest.h"

PlaybackRadioBand::PlaybackRadioBand() : RadioBand(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr) {}

MonitoredBand* PlaybackRadioBand::beginMonitoring(QebMonBandRequest* request)
{
    if (!controller || !request)
        return nullptr;
    // Edges 2400000 and 2483500 give 2441750.
    const uint32_t centre =
        static_cast<uint32_t>((static_cast<uint64_t>(request->leftBandEdgeKHz) + static_cast<uint64_t>(request->rightBandEdgeKHz)) / 2);
    return controller->takeMonitoredBand(centre);
}
