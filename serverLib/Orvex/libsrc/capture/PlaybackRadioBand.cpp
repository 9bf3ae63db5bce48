#include "serverLib/Orvex/libsrc/capture/PlaybackRadioBand.h"

PlaybackRadioBand::PlaybackRadioBand() : RadioBand(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr) {}

MonitoredBand* PlaybackRadioBand::beginMonitoring(QebMonBandRequest*) { return nullptr; }
