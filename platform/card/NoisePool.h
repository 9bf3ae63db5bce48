#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// The snapshot samples' noise floor: complex white Gaussian noise a block at a time, read from
// one fixed pool of normals instead of drawn a value at a time. A block takes its I and Q from
// two stretches of the pool at places drawn from the block's own 64-bit draw and turns them by a
// phase drawn alike, so neighbouring blocks are independent and a stretch that comes back (two
// blocks sharing a place) does so at an arbitrary lag, turned, and mixed with an unrelated one.
class NoisePool {
public:
    static constexpr uint32_t kBlock = 256;       // samples a draw covers
    static constexpr uint32_t kSize = 1u << 18;  // normals in the pool

    static const NoisePool& shared();

    // Samples [from, to) (within one block) of the block drawn as `draw`, times rms, into
    // i[0..to-from) and q[0..to-from).
    void block(uint64_t draw, uint32_t from, uint32_t to, double rms, double* i, double* q) const;
    // Asks for the stretches block() will read for the same arguments ahead of it: a block's two
    // places in the pool are random, so the processor cannot foresee them.
    void prefetch(uint64_t draw, uint32_t from, uint32_t to) const;

private:
    NoisePool();
    std::vector<float> pool_;  // kSize + kBlock: the first kBlock again at the end, so a stretch never wraps
};

}  // namespace platform
