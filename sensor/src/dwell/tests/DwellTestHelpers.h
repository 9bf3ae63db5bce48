#pragma once
// Small pieces the dwell tests share: a fatal stop to throw, a host copy to pull from, and a
// schedule's statistics arrays.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"

namespace dwelltest {

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct HostCopy {
    std::vector<uint8_t> bytes;
    int pulls = 0;
};

// Hands the whole copy out once.
inline uint32_t pullOnce(void* d, const uint8_t** out) {
    auto* c = static_cast<HostCopy*>(d);
    if (c->pulls++ > 0 || c->bytes.empty())
        return 0;
    *out = c->bytes.data();
    return static_cast<uint32_t>(c->bytes.size());
}

// A schedule with its per-bin arrays, all zero; by default one 256-bin dwell wide.
struct ScheduleBins {
    explicit ScheduleBins(int binsPerDwell = 256, int lastBin = 255) {
        sched.BinsPerDwell = binsPerDwell;
        sched.LastBin = lastBin;
        sched.Result = result;
        sched.Activity = activity;
        sched.Occupancy[0] = occ0;
        sched.Occupancy[1] = occ1;
        sched.Occupancy[2] = occ2;
        sched.PeakHist = peaks;
    }
    ScheduleBins(const ScheduleBins&) = delete;  // the schedule points into this record
    ScheduleBins& operator=(const ScheduleBins&) = delete;

    halsStSched_t sched{};
    halsStResult_t result[256]{};
    uint8_t activity[256]{}, occ0[32]{}, occ1[4]{}, occ2[1]{}, peaks[256]{};
};

} // namespace dwelltest
