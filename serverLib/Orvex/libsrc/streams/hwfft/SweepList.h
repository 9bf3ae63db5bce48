#pragma once

#include "serverLib/Orvex/libsrc/FftSweep.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

// The sweeps of one hardware FFT request, oldest first, at most kMaxSweeps of them.
class SweepList {
public:
    static constexpr size_t kMaxSweeps = 1000;

    SweepList() = default;
    SweepList(const SweepList&) = delete;
    SweepList& operator=(const SweepList&) = delete;

    // Takes the sweep; the oldest goes first when the list is full.
    void add(std::unique_ptr<FftSweep> sweep);
    size_t size() const { return sweeps_.size(); }
    bool empty() const { return sweeps_.empty(); }
    // i = 0 is the oldest.
    const FftSweep* at(size_t i) const { return sweeps_[i].get(); }
    const FftSweep* newest() const { return sweeps_.empty() ? nullptr : sweeps_.back().get(); }
    // The first sweep's point count, remembered once known; 0 while empty.
    uint32_t points();
    uint32_t getLastTime() const { return lastTime; }

private:
    std::deque<std::unique_ptr<FftSweep>> sweeps_; // the sweeps
    int32_t pointCount = -1;                       // the first sweep's count, -1 until known
    uint32_t lastTime = 0;                         // time of the last sweep added
};
