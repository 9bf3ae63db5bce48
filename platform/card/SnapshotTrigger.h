#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The receiver's trigger of a snapshot capture: the capture completes a programmed number of
// samples after receiver A first reports a level over its threshold.
class SnapshotTrigger {
public:
    // The chip tick at which receiver A is first on at or after `from` (a level already over the
    // threshold at `from` triggers at once), from a dwell's receiver-event records (two words
    // each: bit 31 set and the tick's low 31 bits, then the type in bits 31..28). None when the
    // receiver stays off.
    static std::optional<uint64_t> firstOn(const std::vector<uint32_t>& events, uint64_t dwellStart, uint64_t from);

    static constexpr uint32_t kTypeOn = 12;   // receiver A valid, with its level
    static constexpr uint32_t kTypeOff = 1;   // receiver A no longer valid
};

}  // namespace platform
