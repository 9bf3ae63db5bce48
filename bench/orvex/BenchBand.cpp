#include "bench/orvex/BenchBand.h"

#include "bench/orvex/BenchStream.h"

BenchBand::BenchBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t points)
    : MonitoredBand(leftKHz, rightKHz, 1000, 25, points, 0, 20, 0, false, nullptr)
{
}

QebStream* BenchBand::createStream(QebStreamRequest* request)
{
    return new BenchStream(request);
}
