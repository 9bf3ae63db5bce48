/*
 * Reads and writes 16- and 32-bit integers one byte at a time, so neither host byte order nor
 * pointer alignment matters; the caller must guarantee two or four accessible bytes.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace qeb {

// Big-endian field access for NSI records; every integer on the wire is big-endian.
class NsiBytes {
public:
    static uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
    static uint32_t getU32(const uint8_t* p)
    {
        // Widened before shifting: a byte of 0x80 or more, promoted to int, would reach the sign
        // bit at 24.
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
    }
    static void putU16(uint8_t* p, uint16_t v)
    {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
    static void putU32(uint8_t* p, uint32_t v)
    {
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
    }
};

} // namespace qeb
