/*
 * Gives graph rows their colours from one fixed table. Row numbers and indexes are wrapped into
 * the table, so neither a large nor a negative one can read outside it.
 */
#include "kestrane/src/plots/TraceColours.h"

namespace plots {
namespace {

// Red is in the low byte: rgb(255, 128, 64) gives 0x004080FF.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr std::uint32_t kTable[TraceColours::kCount] = {
    rgb(255, 255, 0),   rgb(255, 0, 128),   rgb(0, 255, 255),   rgb(0, 255, 64),   rgb(0, 0, 160),
    rgb(255, 0, 0),     rgb(128, 64, 64),   rgb(0, 0, 0),       rgb(255, 128, 64), rgb(128, 128, 255),
    rgb(0, 128, 64),    rgb(169, 120, 56),  rgb(0, 128, 255),   rgb(255, 128, 255), rgb(0, 64, 64),
    rgb(128, 0, 255),   rgb(255, 195, 0),   rgb(148, 193, 122), rgb(183, 147, 174), rgb(89, 140, 100),
    rgb(83, 137, 147),  rgb(195, 119, 231), rgb(64, 64, 128)};

// The remainder of a negative number is negative in C++, hence the second step: -1 with 23 gives
// 22.
int wrap(int v, int m) { return ((v % m) + m) % m; }

} // namespace

std::uint32_t TraceColours::Entry(int index) { return kTable[wrap(index, kCount)]; }

std::uint32_t TraceColours::ForRow(int row, bool offset)
{
    // With the offset, entry 0 is left out: row 21 gets entry 22 and row 22 starts again at entry
    // 1.
    return offset ? kTable[1 + wrap(row, kCount - 1)] : kTable[wrap(row, kCount)];
}

} // namespace plots
