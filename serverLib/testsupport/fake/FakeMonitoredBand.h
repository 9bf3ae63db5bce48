#pragma once

#include "serverLib/Qeb/MonitoredBand.h"

class FakeQeb;

// A band the fake sensor monitors; stopMonitoring destroys it, as the sensor link's does.
class FakeMonitoredBand : public MonitoredBand {
public:
    FakeMonitoredBand(FakeQeb& sensor, uint32_t leftKHz, uint32_t rightKHz, uint32_t updateMs, uint32_t dwellMs,
                      uint32_t points, uint32_t bandByte44, RadioBand* radioBand);

    QebStream* createStream(QebStreamRequest* request) override;
    bool stopMonitoring() override;
    bool setAntenna(qeb::AntennaSelect antenna) override;
    int getAntenna() override { return antenna_; }

private:
    FakeQeb& sensor_; // the owning fake
    int antenna_ = 0; // last antenna set
};
