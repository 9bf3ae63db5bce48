#pragma once

#include "kestrane/src/plots/GraphControlRules.h"

#include <cstdint>

namespace plots {

class CGraphSettings;

// A level item's unit kind (4 dBm, 6 percent) and its range and value.
struct LevelItem {
    int unitKind = 4;
    SpinValue spin;
};

// The upper and lower level items of the duty-cycle and spectrogram panels: the upper level is
// RefLevel, the lower VScale, and the lower stays below the upper.
class LevelRangeRules {
public:
    // Duty cycle: percent, 0 to 100.
    static LevelItem DutyCycle(const CGraphSettings& s, int id);
    // Spectrogram: percent while trace row 0 shows the duty cycle (type 2), else dBm -170 to 30.
    static LevelItem Spectrogram(const CGraphSettings& s, int id);
    // An upper (212) or lower (211) level entered: stores it and returns command, or refuses it with
    // message 438 (upper not above lower) or 439 (lower not below upper) and returns 0.
    static int Edited(CGraphSettings& s, int id, std::int64_t number, std::int64_t otherItemNumber, int command,
                      std::uint32_t& message);
    // Spectrogram row 0 changed type: levels for percent (to type 2) or dBm (from type 2).
    static void SpectrogramTypeChanged(CGraphSettings& s, int oldType, int newType);
};

} // namespace plots
