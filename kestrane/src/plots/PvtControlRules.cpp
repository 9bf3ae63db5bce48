/*
 * Turns the power-vs-time settings into the value and range of panel items, and turns edits into
 * stored settings plus the command the caller has to send. No state is kept here: everything is
 * read from and written to the settings object passed in. Reading can also write, since
 * TriggerDelay and MarkerPosition store a 0 when the setting is out of range. The marker range
 * comes from AxisStart and AxisStop, which use the trigger delay, so TriggerDelay has to run first
 * for a corrected delay to count.
 */
#include "kestrane/src/plots/PvtControlRules.h"

#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/GraphCommands.h"
#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

SpinValue PvtControlRules::SweepTime(const CPlotSettingsPvT& s, std::int64_t resolutionUnit)
{
    // Also keeps the divisions below from dividing by zero; the stored time is still shown.
    if (resolutionUnit <= 0)
        return {0, 0, s.GetSweepTime()};
    // A unit of 40 gives 196608 to 9830400. The stored time is passed on as it is, even outside
    // that range.
    return {7864320 / resolutionUnit, 393216000 / resolutionUnit, s.GetSweepTime()};
}

SpinValue PvtControlRules::Rbw(const CPlotSettingsPvT& s, std::int64_t maxResolutionHz)
{
    return {50000, maxResolutionHz, s.GetResolutionHz()};
}

SpinValue PvtControlRules::TriggerLevel(const TriggerSettings& s)
{
    return {-130, 6, static_cast<std::int64_t>(s.GetTriggerValue())};
}

SpinValue PvtControlRules::TriggerDelay(CPlotSettingsPvT& s)
{
    // Integer halving: a sweep of 1001 allows -500 to 500.
    const std::int64_t half = s.GetSweepTime() / 2;
    SpinValue v{-half, half, s.GetTriggerDelay()};
    if (v.value < v.min || v.value > v.max) {
        v.value = 0;
        s.SetTriggerDelay(0);
    }
    return v;
}

std::int64_t PvtControlRules::AxisStart(const CPlotSettingsPvT& s)
{
    // With a trigger, a sweep of 10000 and a delay of 2000 give an axis from -3000 to 7000.
    return s.GetTriggerType() == 0 ? 0 : s.GetTriggerDelay() - s.GetSweepTime() / 2;
}

std::int64_t PvtControlRules::AxisStop(const CPlotSettingsPvT& s)
{
    return s.GetTriggerType() == 0 ? s.GetSweepTime() : s.GetTriggerDelay() + s.GetSweepTime() / 2;
}

SpinValue PvtControlRules::MarkerPosition(CPlotSettingsPvT& s)
{
    const bool relative = s.GetMarkerType() != 0;
    SpinValue v{AxisStart(s), AxisStop(s), relative ? s.GetMarkerRValue() : s.GetMarkerValue()};
    if (v.value < v.min || v.value > v.max) {
        // Zero lies on the axis as long as the delay is within half a sweep, which TriggerDelay
        // sees to.
        v.value = 0;
        relative ? s.SetMarkerRValue(0) : s.SetMarkerValue(0);
    }
    return v;
}

std::uint32_t PvtControlRules::TriggerTypeText(int type)
{
    switch (type) {
    case 1: return ids::kTriggerSingle;
    case 2: return ids::kTriggerContinuous;
    default: return ids::kTriggerNone;
    }
}

int PvtControlRules::TriggerTypeOf(std::uint32_t textId)
{
    if (textId == ids::kTriggerSingle)
        return 1;
    if (textId == ids::kTriggerContinuous)
        return 2;
    return 0;
}

TriggerButton PvtControlRules::Button(int triggerType, int triggerState)
{
    // Without a trigger the state is ignored, so a state left from an earlier trigger cannot
    // enable the button.
    if (triggerType == 0)
        return {false, ids::kTriggerArmed};
    switch (triggerState) {
    case 2: return {true, ids::kTriggerRearm};
    case 3: return {false, ids::kTraceOff};
    default: return {false, ids::kTriggerArmed};
    }
}

int PvtControlRules::NumberEdited(CPlotSettingsPvT& s, int id, std::int64_t number)
{
    switch (id) {
    case panel::kSweepTime:
        // Compared before storing, so that confirming an unchanged number does not restart the
        // plot.
        if (number == s.GetSweepTime())
            return 0;
        s.SetSweepTime(number);
        return cmd::kRestartAll;
    case panel::kTriggerDelay:
        if (number == s.GetTriggerDelay())
            return 0;
        s.SetTriggerDelay(number);
        return cmd::kRestartAll;
    default:
        return 0;
    }
}

int PvtControlRules::TriggerLevelEdited(TriggerSettings& s, float dbm)
{
    if (dbm == s.GetTriggerValue())
        return 0;
    s.SetTriggerValue(dbm);
    return cmd::kTriggerLevel;
}

int PvtControlRules::TriggerTypeChosen(TriggerSettings& s, int type)
{
    // Unknown types are stored as 0. Unlike the number edits, this returns its command even when
    // the type stays the same.
    s.SetTriggerType(type == 1 || type == 2 ? type : 0);
    return cmd::kTriggerType;
}

} // namespace plots
