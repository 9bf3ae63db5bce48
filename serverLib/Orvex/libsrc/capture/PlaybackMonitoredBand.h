#pragma once

#include "serverLib/Qeb/MonitoredBand.h"

class PlaybackController;

// A monitored band read from a capture file, bound to the radio band that holds its centre.
// The header reader only creates and fills it; playing the capture back streams through it.
class PlaybackMonitoredBand : public MonitoredBand {
public:
    PlaybackMonitoredBand();
    PlaybackMonitoredBand(const PlaybackMonitoredBand&) = default;
    PlaybackMonitoredBand& operator=(const PlaybackMonitoredBand&) = default;
    ~PlaybackMonitoredBand() override = default;

    // Centre of the band in kHz, (left + right) / 2 without overflow.
    uint32_t centreKHz() const;

    QebStream* createStream(QebStreamRequest* request) override;
    bool stopMonitoring() override;
    bool setAntenna(qeb::AntennaSelect antenna) override;
    int getAntenna() override;

    PlaybackController* controller = nullptr; // the player, once the capture is opened for play
};
