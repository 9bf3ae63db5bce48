#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SnmpVarBind;

// Basic Encoding Rules for SNMP messages. Encoders write backwards: each steps its writer's
// position back by what it writes, so a TLV is written content first, header in front. Decoders
// read forwards and check every length against the bytes that remain before reading.

// Output area written from its end towards its start.
struct BerWriter {
    uint8_t* pos;         // first byte written so far (the area's end when nothing is)
    const uint8_t* start; // the area's first byte
    std::size_t Written(const uint8_t* end) const { return static_cast<std::size_t>(end - pos); }
};

// Input bytes still to be read.
struct BerReader {
    const uint8_t* pos;     // next byte
    std::size_t remaining;  // bytes from pos to the end of what may be read
    void Skip(std::size_t count) { pos += count; remaining -= count; }
};

// True for 2 to 128 dotted unsigned decimal components (each below 2^32), the first at most 2,
// the second at most 39 under a first of 0 or 1; a component before a dot may be empty.
bool IsValidOidText(std::string_view text);

// Tag and length in front of content already written: a length below 128 in one byte, otherwise
// 0x82 and two bytes. Throws SnmpBadArgument for a length above 65535, SnmpNoRoom when full.
void BerEncodeHeader(BerWriter& out, uint8_t tag, std::size_t length);
// INTEGER in its shortest two's-complement form; SnmpBadEncoding when the area is full.
void BerEncodeInteger(BerWriter& out, int32_t value);
// Counter32, Gauge32, TimeTicks, UInteger32.
void BerEncodeUnsigned(BerWriter& out, uint8_t tag, uint32_t value);
void BerEncodeCounter64(BerWriter& out, uint64_t value);
// OCTET STRING, Opaque, NsapAddress.
void BerEncodeOctets(BerWriter& out, uint8_t tag, const uint8_t* bytes, std::size_t count);
// NULL and the three exception values.
void BerEncodeNull(BerWriter& out, uint8_t tag);
void BerEncodeIpAddress(BerWriter& out, const uint8_t address[4]);
void BerEncodeBits(BerWriter& out, const uint8_t* bytes, std::size_t count, uint32_t bitCount);
void BerEncodeOid(BerWriter& out, std::string_view text);
void BerEncodeVarBind(BerWriter& out, const SnmpVarBind& bind);

// The length after a tag; consumes the length bytes and checks that the content fits in what
// remains. Throws SnmpBadEncoding.
std::size_t BerDecodeLength(BerReader& in);
// Reads a tag and its length and checks the tag; returns the content length.
std::size_t BerDecodeHeader(BerReader& in, uint8_t expectedTag);
// INTEGER or one of the unsigned types; returns the value (INTEGER sign-extended) and its tag.
uint64_t BerDecodeInteger(BerReader& in, uint8_t* tag);
// OID content bytes to dotted text.
std::string BerOidToText(const uint8_t* content, std::size_t length);
std::string BerDecodeOid(BerReader& in);
std::string BerDecodeOctets(BerReader& in, uint8_t expectedTag);
void BerDecodeVarBind(BerReader& in, SnmpVarBind& bind);
