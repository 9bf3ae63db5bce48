/*
 * Builds the channel table once at start-up and serves it as a read-only view; 13 + 1 + 28 rows
 * fill its 42 places exactly.
 */
#include "serverLib/Qeb/session/WifiChannelTable.h"

#include <array>

namespace qeb {

namespace {

constexpr std::array<uint32_t, 28> channels5G{34,  36,  38,  40,  42,  44,  46,  48,  52,  56,  60,  64,  100, 104,
                                              108, 112, 116, 120, 124, 128, 132, 136, 140, 149, 153, 157, 161, 165};

std::array<WifiChannelTable::Row, 42> build()
{
    std::array<WifiChannelTable::Row, 42> t{};
    size_t i = 0;
    // Channel 6 gives 2407000 + 30000 = 2437000.
    for (uint32_t n = 1; n <= 13; ++n)
        t[i++] = {n, 2407000 + 5000 * n, 10000};
    // Channel 14 lies off the 5 MHz grid: the formula would give 2477000.
    t[i++] = {14, 2484000, 10000};
    for (uint32_t n : channels5G)
        t[i++] = {n, 5000000 + 5000 * n, 10000};
    return t;
}

const std::array<WifiChannelTable::Row, 42> table = build();

} // namespace

std::span<const WifiChannelTable::Row> WifiChannelTable::rows() { return table; }

bool WifiChannelTable::isWifiCentre(uint32_t centerKHz)
{
    // Only an exact centre matches; 2437001 does not.
    for (const auto& r : table)
        if (r.centerKHz == centerKHz)
            return true;
    return false;
}

} // namespace qeb
