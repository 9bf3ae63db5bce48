/*
 * Fills a vector with newly allocated sweeps of one size and owns them, deleting each in the
 * destructor.
 */
#include "serverLib/Orvex/libsrc/FftSweepCache.h"

FftSweepCache::FftSweepCache(uint32_t count, uint32_t points) : pointCount(points)
{
    init(count);
}

FftSweepCache::~FftSweepCache()
{
    for (SoftSweep* s : *this)
        delete s;
}

void FftSweepCache::init(uint32_t count)
{
    reserve(size() + count);
    for (uint32_t i = 0; i < count; ++i)
        push_back(new SoftSweep(pointCount));
}
