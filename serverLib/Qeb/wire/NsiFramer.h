#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qeb {

// Cuts the received byte stream into NSI records. Bytes are read into freeSpace() and
// committed; next() then hands out complete records in arrival order. A partial record stays
// buffered across reads.
class NsiFramer {
public:
    enum class Result {
        Record,    // record holds one complete record, valid until next() returns NeedMore
        NeedMore,  // fewer bytes than the next record needs
        BadLength, // a length field below the 4-byte header: the stream cannot be framed
    };

    NsiFramer();

    // Room behind the buffered bytes; never empty while a record is incomplete.
    std::span<uint8_t> freeSpace();
    void commit(size_t bytes);
    // Copies as much of data as fits; returns the count taken.
    size_t append(const uint8_t* data, size_t bytes);

    Result next(std::span<const uint8_t>& record);

    size_t buffered() const { return fill_ - begin_; }
    void clear() { begin_ = fill_ = 0; }

private:
    void compact();

    std::vector<uint8_t> buffer_;
    size_t begin_ = 0; // first byte not yet handed out
    size_t fill_ = 0;  // end of the received bytes
};

} // namespace qeb
