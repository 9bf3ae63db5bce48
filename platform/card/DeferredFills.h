#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

// Regions of chip memory whose contents are made only when something needs them: snapshot
// samples, which cost far more to render than the rest of a dwell's data. A region is filled a
// chunk at a time as its memory is touched; memory written over, or covered by a newer region,
// is never filled. The caller serialises access.
class DeferredFills {
public:
    // Writes the region's words in [from, to) (chip byte addresses, word aligned).
    using Fill = std::function<void(uint32_t from, uint32_t to)>;
    // Filled at once around a touch: small, since a fill's set-up is kept for the whole region
    // and most reads take only part of a capture; whole groups of samples in every format (8 in
    // 20 bytes, 4 in 12, 2 in 4), so the next chunk's fill carries on where the last one stopped.
    static constexpr uint32_t kChunkBytes = 1020;

    // A region laid over whatever older regions still owe there.
    void add(uint32_t start, uint32_t bytes, Fill fill);
    // Fills what is owed in the chunks around [address, address + bytes).
    void touch(uint32_t address, uint32_t bytes);
    // [address, address + bytes) is written over: nothing is owed there any more.
    void drop(uint32_t address, uint32_t bytes);
    // Fills everything owed.
    void settle();
    bool empty() const { return regions_.empty(); }

private:
    struct Region {
        uint32_t start, bytes;
        std::vector<std::pair<uint32_t, uint32_t>> owed;  // byte ranges [a, b) from start, sorted, apart
        Fill fill;
    };
    // Takes [a, b) (relative to the region) out of what it owes; fills it first when asked.
    static void take(Region& r, uint32_t a, uint32_t b, bool fill);
    void removeSettled();

    std::vector<Region> regions_;
    // Memory around the last touch that no region owes: the DMA engine reads a snapshot a word at
    // a time, and each word inside it needs no look at the regions. Only a new region owes more.
    uint64_t clearFrom_ = 0, clearTo_ = 0;
};

}  // namespace platform
