/*
 * Turns 16 bytes from the kernel's random source into the text of a version 4 identifier.
 */
#include "kestrane/src/core/NewGuidText.h"

#include <cstdint>
#include <cstdio>
#include <sys/random.h>

std::wstring NewGuidText() {
    std::uint8_t b[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so each round fills in behind the last.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) {
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4: random
    // Forces the top two bits to 10, so 0xFF becomes 0xBF and this group starts with 8, 9, a or b.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // the standard variant
    wchar_t text[40];
    std::swprintf(text, 40, L"%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}
