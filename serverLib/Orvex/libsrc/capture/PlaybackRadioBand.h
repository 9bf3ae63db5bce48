#pragma once

#include "serverLib/Qeb/RadioBand.h"

class PlaybackController;

// A radio band read from a capture file. The header reader only creates and fills it; playing
// the capture back monitors through it.
class PlaybackRadioBand : public RadioBand {
public:
    PlaybackRadioBand();
    PlaybackRadioBand(const PlaybackRadioBand&) = default;
    PlaybackRadioBand& operator=(const PlaybackRadioBand&) = default;
    ~PlaybackRadioBand() override = default;

    // The first recorded monitored band not handed out yet that holds the request's centre;
    // null without a player.
    MonitoredBand* beginMonitoring(QebMonBandRequest* request) override;

    PlaybackController* controller = nullptr; // the player, once the capture is opened for play
};
