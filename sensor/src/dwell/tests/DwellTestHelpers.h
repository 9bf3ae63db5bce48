#pragma once
// Small pieces the dwell tests share: a fatal stop to throw, and a host copy to pull from.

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

} // namespace dwelltest
