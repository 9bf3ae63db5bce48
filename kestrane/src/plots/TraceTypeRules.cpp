/*
 * Translates between the trace types stored in the settings and the texts the panels list, in both
 * directions. Every method starts from the panel's list in For, where texts and types are parallel
 * arrays: entry i of one belongs to entry i of the other. A new order in one therefore needs the
 * same order in the other, and colourType and compared have to be checked with it.
 */
#include "kestrane/src/plots/TraceTypeRules.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

const TraceTypeList& TraceTypeRules::For(TraceTypePanel panel)
{
    // Types here start at 3, so a position in the list is not a type.
    static const TraceTypeList fftDc{{ids::kRtAverage, ids::kRtMaxHold, ids::kRtMaxRecent}, {3, 4, 5}, 4, {0, 2}};
    static const TraceTypeList pvf{{ids::kPvfAverage, ids::kPvfLive, ids::kPvfMaxHold}, {0, 1, 2}, 2, {0, 1}};
    static const TraceTypeList rtFft{{ids::kRtAverage, ids::kRtLive, ids::kRtMaxHold}, {0, 1, 2}, 2, {0, 1}};
    // The colour type -1 turns the colour buttons off for the whole panel.
    static const TraceTypeList spec{{ids::kRtAverage, ids::kRtLive, ids::kSpecDutyCycle}, {0, 1, 2}, -1, {0, 1}};
    switch (panel) {
    case TraceTypePanel::FftDutyCycle: return fftDc;
    case TraceTypePanel::PowerVsFrequency: return pvf;
    case TraceTypePanel::RealTimeFft: return rtFft;
    default: return spec;
    }
}

std::uint32_t TraceTypeRules::TextOf(TraceTypePanel panel, int type)
{
    const TraceTypeList& list = For(panel);
    for (std::size_t i = 0; i < list.types.size(); ++i)
        if (list.types[i] == type)
            return list.texts[i];
    return list.texts[0];
}

int TraceTypeRules::TypeOf(TraceTypePanel panel, const std::wstring& chosen)
{
    const TraceTypeList& list = For(panel);
    // Compares with the loaded resource text, so the chosen text has to come from the same
    // resources.
    for (int entry : list.compared)
        if (chosen == LoadResString(list.texts[static_cast<std::size_t>(entry)]))
            return list.types[static_cast<std::size_t>(entry)];
    // The positions 0, 1 and 2 add up to 3, so subtracting the two compared leaves the third: 3 -
    // 0 - 2 = 1 for the FFT duty cycle. This holds only while the two compared positions differ.
    const int remaining = 3 - list.compared[0] - list.compared[1];
    return list.types[static_cast<std::size_t>(remaining)];
}

bool TraceTypeRules::ColourButtonEnabled(TraceTypePanel panel, bool rowOn, int type)
{
    const int colourType = For(panel).colourType;
    return colourType >= 0 && rowOn && type == colourType;
}

} // namespace plots
