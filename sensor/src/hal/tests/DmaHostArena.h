#pragma once
// Host memory the card reaches by DMA, handed out in pieces for tests that give a call manager
// its host blocks themselves: chip inputs are copied into those blocks by the card's DMA.

#include <cstdint>

#include "sensor/src/hal/zurn.h"

class DmaHostArena {
public:
    // `bytes` of the open card's DMA memory; none when the card has no more.
    DmaHostArena(halCtx_t& hal, uint32_t bytes)
        : base_(reinterpret_cast<uint8_t*>(zurnGetDmaBuf(hal, bytes))), size_(base_ ? bytes : 0) {}

    // A piece of `bytes` (64-byte aligned), or nullptr when the arena is used up. Pieces are never
    // given back: the arena lives as long as one test.
    uint8_t* take(uint32_t bytes) {
        const uint64_t at = (uint64_t(used_) + 63) & ~uint64_t(63);
        if (at + bytes > size_)
            return nullptr;
        used_ = static_cast<uint32_t>(at + bytes);
        return base_ + at;
    }
    bool owns(const uint8_t* p) const { return base_ && p >= base_ && p < base_ + size_; }

private:
    uint8_t* base_;
    uint32_t size_;
    uint32_t used_ = 0;
};
