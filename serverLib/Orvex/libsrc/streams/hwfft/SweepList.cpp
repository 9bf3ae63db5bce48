/*
 * Queues sweeps up to a fixed limit, dropping the oldest, and keeps the first known point count
 * for the life of the list.
 */
#include "serverLib/Orvex/libsrc/streams/hwfft/SweepList.h"

void SweepList::add(std::unique_ptr<FftSweep> sweep)
{
    if (sweeps_.size() >= kMaxSweeps)
        sweeps_.pop_front();
    // Read before the move below empties the pointer.
    lastTime = sweep->time;
    sweeps_.push_back(std::move(sweep));
}

uint32_t SweepList::points()
{
    if (pointCount < 0) {
        if (sweeps_.empty())
            return 0;
        pointCount = static_cast<int32_t>(sweeps_.front()->count);
    }
    return static_cast<uint32_t>(pointCount);
}
