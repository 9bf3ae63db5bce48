#pragma once

#include <cstddef>
#include <cstdint>

// The 9-byte transport header in front of every LOCP message.
class BLocpMessageHeader {
public:
    static constexpr std::size_t kSize = 9;
    static constexpr uint32_t kMaxPayloadLength = 0xFFFFFF;

    // Reads 9 bytes; false when fewer are given or the receipt checks fail (bits 1-7 of byte 0 and
    // bytes 4-5 must be 0).
    bool Parse(const uint8_t* bytes, std::size_t length);
    // Writes the 9 bytes; false when out is null or too short.
    bool Write(uint8_t* out, std::size_t length) const;

    uint32_t GetPayloadLength() const { return payloadLength_; }
    // Keeps the low 24 bits.
    void SetPayloadLength(uint32_t n) { payloadLength_ = n & kMaxPayloadLength; }
    uint32_t GetTotalLength() const { return static_cast<uint32_t>(kSize) + payloadLength_; }

private:
    uint8_t bits_ = 0;           // byte 0: bit 0 (not looked at), bits 1-3 and 4-7 (must be 0)
    uint8_t flags_ = 0;          // byte 1: flags, not looked at
    uint16_t field2_ = 0;        // bytes 2-3: not looked at
    uint16_t field4_ = 0;        // bytes 4-5: must be 0
    uint32_t payloadLength_ = 0; // bytes 6-8: bytes after this header (24 bits)
};
