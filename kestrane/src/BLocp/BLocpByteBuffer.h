#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A byte string plus at most one pending block, into which bytes are received or produced in one
// piece and then committed.
class BLocpByteBuffer {
public:
    // A new n-byte block, or null when one is already pending.
    uint8_t* Reserve(std::size_t n);
    // Replaces the byte string by the first n bytes of the pending block and drops the block;
    // false when none is pending or n exceeds it.
    bool Commit(std::size_t n);

    const uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    bool HasPending() const { return pending_; }

private:
    std::vector<uint8_t> bytes_; // committed bytes
    std::vector<uint8_t> block_; // the pending block
    std::size_t blockSize_ = 0;  // its size as reserved
    bool pending_ = false;       // a block is reserved and not yet committed
};
