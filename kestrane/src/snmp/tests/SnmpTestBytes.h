/*
 * Converts between byte vectors and readable hexadecimal text, and collects what a BerWriter
 * produces, so that tests can state and compare encodings.
 */
#pragma once

#include "kestrane/src/snmp/SnmpBer.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace snmptest {

using Bytes = std::vector<uint8_t>;

// Bytes from hexadecimal text such as "02 01 7F".
inline Bytes Hex(const std::string& text)
{
    // Pairs are split at white space; stoul throws on text that is not hexadecimal.
    Bytes out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes)
{
    std::string out;
    char digits[4];
    for (uint8_t b : bytes) {
        // Four chars hold the separating space, two digits and the terminator.
        std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", b);
        out += digits;
    }
    return out;
}

// What one backwards encoder wrote into a small area.
template <typename Fn> Bytes Encoded(Fn write, std::size_t room = 512)
{
    Bytes area(room);
    // Writing starts at the end of the area and moves down, so write must take the writer by
    // reference for out.pos to mark the first byte.
    BerWriter out{area.data() + room, area.data()};
    write(out);
    return Bytes(out.pos, area.data() + room);
}

} // namespace snmptest
