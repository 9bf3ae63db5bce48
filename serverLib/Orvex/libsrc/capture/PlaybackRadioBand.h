#pragma once

#include "serverLib/Qeb/RadioBand.h"

// A radio band read from a capture file. The header reader only creates and fills it; playing
// the capture back monitors through it.
class PlaybackRadioBand : public RadioBand {
public:
    PlaybackRadioBand();
    PlaybackRadioBand(const PlaybackRadioBand&) = default;
    PlaybackRadioBand& operator=(const PlaybackRadioBand&) = default;
    ~PlaybackRadioBand() override = default;

    // A capture file is not monitored through the header reader.
    MonitoredBand* beginMonitoring(QebMonBandRequest* request) override;
};
