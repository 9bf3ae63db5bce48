#pragma once

#include "serverLib/Qeb/MonitoredBand.h"

// A monitored band without a sensor behind it: every stream it opens is a BenchStream.
class BenchBand : public MonitoredBand {
public:
    BenchBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t points);

    QebStream* createStream(QebStreamRequest* request) override;
    bool stopMonitoring() override { return true; }
    bool setAntenna(qeb::AntennaSelect) override { return true; }
    int getAntenna() override { return 0; }
};
