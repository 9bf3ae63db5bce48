/*
 * Keeps, for each region, the sorted byte ranges still owed and runs its fill callback only over
 * those. Adding and dropping cut ranges out unfilled, while touching and settling fill them first;
 * a region goes once it owes nothing. A touch also remembers the gap around it that nothing owes,
 * so nearby touches return at once.
 */
#include "platform/card/DeferredFills.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// Whether any of the sorted ranges meets [a, b).
bool meets(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t a, uint32_t b) {
    // Finds the first range ending after a; as ranges are sorted and apart, only that one need be
    // checked against b.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), a, [](uint32_t v, const std::pair<uint32_t, uint32_t>& r) { return v < r.second; });
    return it != ranges.end() && it->first < b;
}

}  // namespace

// Owing [0, 4080), taking [1020, 2040) leaves [0, 1020) and [2040, 4080). The owed list changes
// only after the loop, so a fill must not touch the same bytes through this object.
void DeferredFills::take(Region& r, uint32_t a, uint32_t b, bool fill) {
    if (a >= b || !meets(r.owed, a, b))
        return;
    std::vector<std::pair<uint32_t, uint32_t>> left;
    left.reserve(r.owed.size() + 1);
    for (const auto& [x, y] : r.owed) {
        if (y <= a || x >= b) {
            left.push_back({x, y});
            continue;
        }
        const uint32_t px = std::max(x, a), py = std::min(y, b);
        if (fill)
            r.fill(r.start + px, r.start + py);
        if (x < px)
            left.push_back({x, px});
        if (py < y)
            left.push_back({py, y});
    }
    r.owed = std::move(left);
}

void DeferredFills::removeSettled() {
    regions_.erase(std::remove_if(regions_.begin(), regions_.end(), [](const Region& r) { return r.owed.empty(); }), regions_.end());
}

void DeferredFills::add(uint32_t start, uint32_t bytes, Fill fill) {
    // The new region may owe bytes inside the remembered gap, which would make touch skip them.
    clearFrom_ = clearTo_ = 0;
    drop(start, bytes);  // the new region's contents replace the older ones'
    if (bytes > 0)
        regions_.push_back({start, bytes, {{0, bytes}}, std::move(fill)});
}

void DeferredFills::drop(uint32_t address, uint32_t bytes) {
    // 64 bits wide, so a range ending at the top of the address space doesn't wrap to 0.
    const uint64_t end = uint64_t(address) + bytes;
    for (Region& r : regions_) {
        const uint64_t a = std::max<uint64_t>(address, r.start), b = std::min<uint64_t>(end, uint64_t(r.start) + r.bytes);
        if (a < b)
            take(r, static_cast<uint32_t>(a - r.start), static_cast<uint32_t>(b - r.start), false);
    }
    removeSettled();
}

void DeferredFills::touch(uint32_t address, uint32_t bytes) {
    const uint64_t end = uint64_t(address) + bytes;
    if (address >= clearFrom_ && end <= clearTo_)
        return;
    bool filled = false;
    for (Region& r : regions_) {
        const uint64_t a = std::max<uint64_t>(address, r.start), b = std::min<uint64_t>(end, uint64_t(r.start) + r.bytes);
        if (a >= b)
            continue;
        // Whole chunks of the region around the touch.
        const uint64_t from = (a - r.start) / kChunkBytes * kChunkBytes;
        // In a 2500-byte region, touching 4 bytes at offset 1500 fills [1020, 2040); at 2100 the
        // chunk is cut to [2040, 2500).
        const uint64_t to = std::min<uint64_t>(r.bytes, (b - r.start + kChunkBytes - 1) / kChunkBytes * kChunkBytes);
        take(r, static_cast<uint32_t>(from), static_cast<uint32_t>(to), true);
        filled = true;
    }
    if (filled)
        removeSettled();
    // Widen the touch to the nearest owed bytes on either side, in any region.
    uint64_t lo = 0, hi = uint64_t(1) << 32;
    for (const Region& r : regions_) {
        auto it = std::upper_bound(r.owed.begin(), r.owed.end(), address,
                                   [&](uint32_t v, const std::pair<uint32_t, uint32_t>& o) { return v < uint64_t(r.start) + o.second; });
        if (it != r.owed.end()) {
            if (uint64_t(r.start) + it->first < end) {
                clearFrom_ = clearTo_ = 0;  // still owed inside (cannot happen after the fills above)
                return;
            }
            hi = std::min<uint64_t>(hi, uint64_t(r.start) + it->first);
        }
        if (it != r.owed.begin())
            lo = std::max<uint64_t>(lo, uint64_t(r.start) + std::prev(it)->second);
    }
    // With [0, 1020) and [2040, 4080) owed from address 0, a touch at 1500 gives the gap [1020,
    // 2040). Later drops only shrink what is owed, so it stays valid.
    clearFrom_ = lo;
    clearTo_ = hi;
}

void DeferredFills::settle() {
    for (Region& r : regions_)
        take(r, 0, r.bytes, true);
    regions_.clear();
}

}  // namespace platform
