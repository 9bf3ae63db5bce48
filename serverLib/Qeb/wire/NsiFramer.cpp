/*
 * Splits a byte stream into length-prefixed records inside one buffer that is never enlarged here.
 * Received bytes are added at the end, complete records are handed out from the front as views
 * without copying, and the unread rest moves to the start when more input is needed.
 */
#include "serverLib/Qeb/wire/NsiFramer.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"

#include <algorithm>
#include <cstring>

namespace qeb {

NsiFramer::NsiFramer() : buffer_(NsiProtocol::receiveBufferSize) {}

std::span<uint8_t> NsiFramer::freeSpace()
{
    if (fill_ == buffer_.size())
        compact();
    return {buffer_.data() + fill_, buffer_.size() - fill_};
}

void NsiFramer::commit(size_t bytes)
{
    fill_ = std::min(buffer_.size(), fill_ + bytes);
}

size_t NsiFramer::append(const uint8_t* data, size_t bytes)
{
    auto room = freeSpace();
    const size_t n = std::min(room.size(), bytes);
    std::memcpy(room.data(), data, n);
    commit(n);
    return n;
}

NsiFramer::Result NsiFramer::next(std::span<const uint8_t>& record)
{
    const size_t avail = fill_ - begin_;
    if (avail < NsiProtocol::headerLength) {
        compact();
        return Result::NeedMore;
    }
    // The length counts its own header: bytes 00 0C announce a 12-byte record, and begin_ then
    // advances by 12.
    const size_t length = NsiBytes::getU16(buffer_.data() + begin_);
    if (length < NsiProtocol::headerLength)
        return Result::BadLength;
    if (avail < length) {
        compact();
        return Result::NeedMore;
    }
    record = {buffer_.data() + begin_, length};
    begin_ += length;
    return Result::Record;
}

void NsiFramer::compact()
{
    if (begin_ == 0)
        return;
    // Source and destination may overlap, hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + begin_, fill_ - begin_);
    fill_ -= begin_;
    begin_ = 0;
}

} // namespace qeb
