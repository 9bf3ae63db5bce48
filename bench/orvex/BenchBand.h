#pragma once

#include "serverLib/Qeb/MonitoredBand.h"

#include <memory>
#include <vector>

class BenchStream;

// A monitored band without a sensor behind it: every stream it opens is a BenchStream, which
// the band owns until the stream's close.
class BenchBand : public MonitoredBand {
public:
    BenchBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t points);
    ~BenchBand() override;

    QebStream* createStream(QebStreamRequest* request) override;
    bool stopMonitoring() override { return true; }
    bool setAntenna(qeb::AntennaSelect) override { return true; }
    int getAntenna() override { return 0; }

    // Destroys a stream of this band.
    void closeStream(const BenchStream* stream);

private:
    std::vector<std::unique_ptr<BenchStream>> streams_; // open streams
};
