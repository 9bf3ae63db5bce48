#include "serverLib/Orvex/libsrc/capture/PlaybackMonitoredBand.h"

PlaybackMonitoredBand::PlaybackMonitoredBand() : MonitoredBand(0, 0, 0, 0, 1, 0, 0, 0, false, nullptr) {}

uint32_t PlaybackMonitoredBand::centreKHz() const
{
    return static_cast<uint32_t>((static_cast<uint64_t>(leftKHz_) + rightKHz_) / 2);
}

QebStream* PlaybackMonitoredBand::createStream(QebStreamRequest*) { return nullptr; }

bool PlaybackMonitoredBand::stopMonitoring() { return false; }

bool PlaybackMonitoredBand::setAntenna(qeb::AntennaSelect) { return false; }

int PlaybackMonitoredBand::getAntenna() { return -1; }
