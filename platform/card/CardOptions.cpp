/*
 * Builds the card's options from environment variables, keeping the defaults for unset or
 * unaccepted values, while the bad-cell parser drops malformed entries one by one and keeps the
 * others.
 */
#include "platform/card/CardOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

CardOptions CardOptions::fromEnvironment() {
    CardOptions o;
    const char* v = std::getenv("KESTRANE_CARD");
    if (v && std::strcmp(v, "none") == 0)
        o.presence = Presence::Absent;
    else if (v && std::strcmp(v, "esd") == 0)
        o.presence = Presence::Esd;
    if (const char* cells = std::getenv("KESTRANE_CARD_BAD_CELLS"))
        o.badCells = parseBadCells(cells, o.chipMemoryBytes());
    unsigned buffer = 0;
    unsigned long long dwells = 0;
    const char* overrun = std::getenv("KESTRANE_CARD_OVERRUN");
    // Both numbers must parse, so "1@500" selects buffer 1 after 500 dwells and "1" alone changes
    // nothing.
    if (overrun && std::sscanf(overrun, "%u@%llu", &buffer, &dwells) == 2 && buffer <= 2) {
        o.overrunBuffer = static_cast<int>(buffer);
        o.overrunAtDwell = dwells;
    }
    return o;
}

std::vector<uint32_t> CardOptions::parseBadCells(const char* text, uint32_t memoryBytes) {
    std::vector<uint32_t> cells;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(p, &end, 0);
        // strtoull leaves end at p when it finds no digits and sets errno when the value
        // overflows.
        const bool number = end != p && errno == 0;
        const char* next = std::strchr(p, ',');
        const char* stop = next ? next : p + std::strlen(p);
        while (end && end < stop && (*end == ' ' || *end == '\t'))
            ++end;
        // Only blanks may follow the number; the address is rounded down to its word, so 0x1006
        // becomes 0x1004.
        if (number && end == stop && v < memoryBytes)
            cells.push_back(static_cast<uint32_t>(v) & ~3u);
        if (!next)
            break;
        p = next + 1;
    }
    return cells;
}

}  // namespace platform
