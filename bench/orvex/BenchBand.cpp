/*
 * Keeps the opened streams in an owning list and hands out plain pointers, which dangle once
 * closeStream erases the entry.
 */
#include "bench/orvex/BenchBand.h"

#include "bench/orvex/BenchStream.h"

#include <algorithm>

BenchBand::BenchBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t points)
    : MonitoredBand(leftKHz, rightKHz, 1000, 25, points, 0, 20, 0, false, nullptr)
{
}

BenchBand::~BenchBand() = default;

QebStream* BenchBand::createStream(QebStreamRequest* request)
{
    streams_.push_back(std::make_unique<BenchStream>(*this, request));
    return streams_.back().get();
}

void BenchBand::closeStream(const BenchStream* stream)
{
    // Erasing the entry destroys the stream; a pointer that is not in the list removes nothing.
    std::erase_if(streams_, [stream](const auto& s) { return s.get() == stream; });
}
