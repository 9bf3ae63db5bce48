#pragma once

#include "kestrane/src/plots/GraphControlRules.h"

#include <cstdint>

namespace plots {

class CPlotSettingsPvT;
class TriggerSettings;

// The trigger button of a level trigger: whether it can be pressed and its text.
struct TriggerButton {
    bool enabled = false;
    std::uint32_t textId = 0;
};

// What the power-vs-time plot's control panel adds: the sweep time, its own resolution range, the
// trigger items (those of level and type shared with the power-vs-frequency panel) and a marker that moves over the time axis (microseconds) instead of frequency.
class PvtControlRules {
public:
    // Sweep times the radio allows with its resolution unit (0: no analysis instance, 0 to 0).
    static SpinValue SweepTime(const CPlotSettingsPvT& s, std::int64_t resolutionUnit);
    static SpinValue Rbw(const CPlotSettingsPvT& s, std::int64_t maxResolutionHz);
    static SpinValue TriggerLevel(const TriggerSettings& s);
    // The delay stays within half a sweep of the middle; one outside becomes 0 and is stored.
    static SpinValue TriggerDelay(CPlotSettingsPvT& s);
    // The time axis: 0 to SweepTime without a trigger, else centred on the trigger instant.
    static std::int64_t AxisStart(const CPlotSettingsPvT& s);
    static std::int64_t AxisStop(const CPlotSettingsPvT& s);
    // The marker ranges over the time axis; one outside it becomes 0 and is stored.
    static SpinValue MarkerPosition(CPlotSettingsPvT& s);
    // The trigger-type list: entries of types 0, 1, 2 (none, single, continuous).
    static std::uint32_t TriggerTypeText(int type);
    // The type a list text stands for (anything unknown: none).
    static int TriggerTypeOf(std::uint32_t textId);
    static TriggerButton Button(int triggerType, int triggerState);
    // Whether the level and delay items take input.
    static bool TriggerItemsEditable(int triggerType) { return triggerType != 0; }

    // Edits of the panel's own items: stores the value and returns the command; 0 when the value
    // did not change (nothing is sent) or the id is not one of them.
    static int NumberEdited(CPlotSettingsPvT& s, int id, std::int64_t number);
    static int TriggerLevelEdited(TriggerSettings& s, float dbm);
    static int TriggerTypeChosen(TriggerSettings& s, int type);
};

} // namespace plots
