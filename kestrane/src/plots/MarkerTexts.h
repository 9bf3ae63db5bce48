#pragma once

#include <string>

namespace plots {

// Readout texts of the markers: frequencies with a magnitude prefix, levels in dBm, or percent for
// the duty-cycle plot.
class MarkerTexts {
public:
    static std::wstring MarkerX(double hz);
    static std::wstring DeltaX(double hz);
    static std::wstring MarkerLevel(double dbm);
    static std::wstring DeltaLevel(double db);
    static std::wstring MarkerPercent(double percent);
    static std::wstring DeltaPercent(double percent);
};

} // namespace plots
