/*
 * Supplies the ranges and values of the level items and stores edits to them in the graph
 * settings, keeping the lower level strictly below the upper. The percent or dBm scale follows the
 * type of trace row 0.
 */
#include "kestrane/src/plots/LevelRangeRules.h"

#include "kestrane/src/plots/CGraphSettings.h"

namespace plots {
namespace {

constexpr std::uint32_t kUpperNotAbove = 438, kLowerNotBelow = 439;

// Any id other than the upper level's reads the lower level.
std::int64_t ValueOf(const CGraphSettings& s, int id) { return id == panel::kUpperLevel ? s.GetRefLevel() : s.GetVScale(); }

bool ShowsDutyCycle(const CGraphSettings& s)
{
    const CPlotTraceSettings* t = s.GetTraceSettings(0);
    return t && t->GetTraceType() == 2;
}

} // namespace

LevelItem LevelRangeRules::DutyCycle(const CGraphSettings& s, int id) { return {6, {0, 100, ValueOf(s, id)}}; }

LevelItem LevelRangeRules::Spectrogram(const CGraphSettings& s, int id)
{
    if (ShowsDutyCycle(s))
        return {6, {0, 100, ValueOf(s, id)}};
    return {4, {-170, 30, ValueOf(s, id)}};
}

int LevelRangeRules::Edited(CGraphSettings& s, int id, std::int64_t number, std::int64_t otherItemNumber, int command,
                            std::uint32_t& message)
{
    message = 0;
    if (id == panel::kUpperLevel) {
        // Equal levels are refused as well: with the lower at -105, an upper of -105 gives message
        // 438 and leaves the settings unchanged.
        if (otherItemNumber >= number) {
            message = kUpperNotAbove;
            return 0;
        }
        s.SetRefLevel(number);
    } else {
        if (number >= otherItemNumber) {
            message = kLowerNotBelow;
            return 0;
        }
        s.SetVScale(number);
    }
    return command;
}

void LevelRangeRules::SpectrogramTypeChanged(CGraphSettings& s, int oldType, int newType)
{
    if (newType == 2) {
        s.SetRefLevel(100);
        s.SetVScale(0);
    } else if (oldType == 2) {
        // Percent levels make no sense in dBm, so leaving type 2 sets -35 and -105; a change
        // between two other types keeps the user's levels.
        s.SetRefLevel(-35);
        s.SetVScale(-105);
    }
}

} // namespace plots
