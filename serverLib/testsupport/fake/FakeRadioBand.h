#pragma once

#include "serverLib/Qeb/RadioBand.h"

class FakeQeb;

// A radio band of the fake sensor. beginMonitoring grants what was asked (edges, timing), or
// fails when told to.
class FakeRadioBand : public RadioBand {
public:
    FakeRadioBand(FakeQeb& sensor, uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit,
                  int8_t minRefAmplitude, int8_t maxRefAmplitude);

    MonitoredBand* beginMonitoring(QebMonBandRequest* request) override;

    bool refuse = false;   // beginMonitoring returns null
    uint32_t points = 0;   // points granted; 0 lets the band derive them

private:
    FakeQeb& sensor_; // the owning fake
};
