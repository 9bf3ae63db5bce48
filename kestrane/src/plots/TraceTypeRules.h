#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace plots {

// The plot kinds whose panels offer a trace type per row.
enum class TraceTypePanel { FftDutyCycle, PowerVsFrequency, RealTimeFft, Spectrogram };

// The trace-type list of a panel: three entries (string ids) with the type each stands for, and
// the one type whose rows may pick a colour (-1: no colour buttons).
struct TraceTypeList {
    std::array<std::uint32_t, 3> texts{};
    std::array<int, 3> types{};
    int colourType = -1;
    // The two entries a chosen text is compared with; any other text is the remaining entry.
    std::array<int, 2> compared{0, 1};
};

class TraceTypeRules {
public:
    static const TraceTypeList& For(TraceTypePanel panel);
    // The entry a row of that type shows (the first for a type the list lacks).
    static std::uint32_t TextOf(TraceTypePanel panel, int type);
    // The type a chosen text stands for.
    static int TypeOf(TraceTypePanel panel, const std::wstring& chosen);
    static bool ColourButtonEnabled(TraceTypePanel panel, bool rowOn, int type);
};

} // namespace plots
