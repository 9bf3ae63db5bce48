#include "kestrane/src/BLocp/BLocpByteBuffer.h"

#include <algorithm>

uint8_t* BLocpByteBuffer::Reserve(std::size_t n)
{
    if (pending_)
        return nullptr;
    // A zero-byte block still gets an address to hand out.
    block_.assign(n ? n : 1, 0);
    blockSize_ = n;
    pending_ = true;
    return block_.data();
}

bool BLocpByteBuffer::Commit(std::size_t n)
{
    if (!pending_ || n > blockSize_)
        return false;
    bytes_.assign(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(n));
    block_.clear();
    block_.shrink_to_fit();
    pending_ = false;
    return true;
}
