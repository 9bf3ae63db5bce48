#pragma once

#include <cstdint>

namespace plots {

// The trace colour table of the graphs (COLORREF values, 0x00BBGGRR).
class TraceColours {
public:
    static constexpr int kCount = 23;
    // Entry row mod 23; with the offset, entry 1 + row mod 22.
    static std::uint32_t ForRow(int row, bool offset = false);
    static std::uint32_t Entry(int index);
};

} // namespace plots
