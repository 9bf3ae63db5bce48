/*
 * Holds the decisions behind a graph's control panel as static functions without state of their
 * own. Some supply the range and value an item shows, and others keep two coupled frequency items
 * consistent and return centre and span. The edit handlers store the new value in the settings
 * first and then return the command for the graph, so the command finds the settings already
 * changed.
 */
#include "kestrane/src/plots/GraphControlRules.h"

#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/GraphCommands.h"

#include <algorithm>

namespace plots {
namespace {

CentreSpan FromEnds(std::int64_t start, std::int64_t stop) { return {(start + stop) / 2, stop - start}; }

} // namespace

int GraphControlRules::ModeToIndex(int mode, bool startStopOffered)
{
    // With start/stop offered, list index and mode are the same number. Otherwise the list has two
    // entries, and mode 2 sits at index 1.
    if (startStopOffered)
        return mode;
    return mode == 2 ? 1 : 0;
}

int GraphControlRules::IndexToMode(int index, bool startStopOffered)
{
    if (startStopOffered)
        return index;
    return index == 1 ? 2 : 0;
}

SpinValue GraphControlRules::RefLevel(const CGraphSettings& s, std::int64_t minDbm, std::int64_t maxDbm)
{
    return {minDbm, maxDbm, s.GetRefLevel()};
}

SpinValue GraphControlRules::VScale(const CGraphSettings& s) { return {1, 10, s.GetVScale()}; }

SpinValue GraphControlRules::Rbw(const CGraphSettings& s, std::int64_t resolutionUnit)
{
    // A resolution unit of 0 gives the range 0 to 0; the current RBW is still shown as the value.
    return {resolutionUnit * 1000 / 4096, resolutionUnit * 1000 / 32, s.GetRBW()};
}

SpinValue GraphControlRules::MarkerPosition(CGraphSettings& s)
{
    const bool relative = s.GetMarkerType() != 0;
    SpinValue v{s.GetStartFreq(), s.GetStopFreq(), relative ? s.GetMarkerRValue() : s.GetMarkerValue()};
    // This can write to the settings: a marker left outside after a range change is moved to the
    // centre and stored in the field that matches the marker type.
    if (v.value < v.min || v.value > v.max) {
        v.value = s.GetCenterFreq();
        relative ? s.SetMarkerRValue(v.value) : s.SetMarkerValue(v.value);
    }
    return v;
}

CentreSpan GraphControlRules::CentreEdited(std::int64_t centre, std::int64_t span, std::int64_t lo, std::int64_t hi)
{
    // The edited centre is kept and the span gives way: centre 10 with span 40 and lo 0 becomes
    // span 20. A centre outside the limits would give a negative span, so the result is held at 0.
    if (centre - span / 2 < lo)
        span = 2 * (centre - lo);
    else if (centre + span / 2 > hi)
        span = 2 * (hi - centre);
    return {centre, std::max<std::int64_t>(span, 0)};
}

CentreSpan GraphControlRules::SpanEdited(std::int64_t centre, std::int64_t span, std::int64_t lo, std::int64_t hi)
{
    // Here the span is kept and the centre gives way: centre 10 with span 40 and lo 0 becomes
    // centre 20.
    if (centre - span / 2 < lo)
        centre = lo + span / 2;
    else if (centre + span / 2 > hi)
        centre = hi - span / 2;
    return {centre, span};
}

CentreSpan GraphControlRules::StartEdited(std::int64_t start, std::int64_t stop, std::int64_t step, std::int64_t itemMax)
{
    // A step below 1 would divide by zero in the rounding that follows.
    const std::int64_t s = std::max<std::int64_t>(step, 1);
    const std::int64_t startR = start / s * s;
    const std::int64_t stopR = stop / s * s;
    // Only the end that was not edited is rounded down to the step. With step 10, start 25 and
    // stop 47 give 25 to 40, returned as centre 32 and span 15.
    if (stopR > startR)
        return FromEnds(start, stopR);
    // The start has reached or passed the stop, so the stop is pushed one step above it: start 52
    // gives 52 to 60. If that stop would exceed itemMax, the start steps back instead, giving 42
    // to 50.
    if (startR + s > itemMax)
        return FromEnds(start - s, startR);
    return FromEnds(start, startR + s);
}

CentreSpan GraphControlRules::StopEdited(std::int64_t start, std::int64_t stop, std::int64_t step, std::int64_t itemMin)
{
    const std::int64_t s = std::max<std::int64_t>(step, 1);
    const std::int64_t startR = start / s * s;
    const std::int64_t stopR = stop / s * s;
    if (stopR > startR)
        return FromEnds(startR, stop);
    // Mirror of StartEdited: the start is pushed one step below the rounded stop, unless that
    // falls under itemMin, in which case the stop moves up a step.
    if (stopR - s < itemMin)
        return FromEnds(stopR, stop + s);
    return FromEnds(stopR - s, stop);
}

// The number is stored as given, without a range check. The returned command decides how much the
// graph redoes: a new RBW restarts every row, while a reference level only updates the axis and
// labels.
int GraphControlRules::NumberEdited(CGraphSettings& s, int id, std::int64_t number)
{
    switch (id) {
    case panel::kRefLevel: s.SetRefLevel(number); return cmd::kScaleChanged;
    case panel::kVScale: s.SetVScale(number); return cmd::kRangeLabels;
    case panel::kRbw: s.SetRBW(number); return cmd::kRestartAll;
    case panel::kMarkerPos:
        s.GetMarkerType() != 0 ? s.SetMarkerRValue(number) : s.SetMarkerValue(number);
        return cmd::kMarkerValue;
    case panel::kPeakThreshold: s.SetPeakThreshold(number); return cmd::kForgetPeaks;
    default: return 0;
    }
}

int GraphControlRules::Switched(CGraphSettings& s, int id, bool on, bool restartsOnTraceOn, int& row)
{
    // Cleared first, so the restart and the switches that belong to no row report row 0.
    row = 0;
    if (id >= panel::kTraceOn0 && id < panel::kTraceOn0 + s.GetTraceCount()) {
        CPlotTraceSettings* trace = s.GetTraceSettings(id - panel::kTraceOn0);
        trace->SetOn(on);
        // Switching on may need all rows restarted, but switching off closes just the one row.
        if (on && restartsOnTraceOn)
            return cmd::kRestartAll;
        row = id - panel::kTraceOn0;
        return on ? cmd::kOpenRow : cmd::kCloseRow;
    }
    switch (id) {
    case panel::kAutoCouple: s.SetAutoCouple(on); return cmd::kRestartAll;
    case panel::kChannelId: s.SetChannelIdentifierOn(on); return on ? cmd::kChannelIdOn : cmd::kChannelIdOff;
    case panel::kMarkers: s.SetMarkerOn(on); return on ? cmd::kMarkerOn : cmd::kMarkerOff;
    case panel::kToolTip: s.SetHoverToolTipOn(on); return on ? cmd::kTipsOn : cmd::kTipsOff;
    default: return 0;
    }
}

int GraphControlRules::MarkerTypeChosen(CGraphSettings& s, bool relative)
{
    // Copied for either choice, so picking absolute also resets the relative position. Any earlier
    // relative position is lost.
    s.SetMarkerRValue(s.GetMarkerValue());
    s.SetMarkerType(relative ? 1 : 0);
    return cmd::kMarkerType;
}

} // namespace plots
