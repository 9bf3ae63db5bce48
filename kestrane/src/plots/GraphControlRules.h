#pragma once

#include <cstdint>

namespace plots {

class CGraphSettings;

// Item ids of a graph's control panel.
namespace panel {
constexpr int kFreqMode = 202, kBand = 203, kFirstFreq = 204, kSecondFreq = 205, kSweepTime = 207;
constexpr int kScale = 208, kRefLevel = 209, kVScale = 210, kLowerLevel = 211, kUpperLevel = 212;
constexpr int kAutoCouple = 213, kRbw = 214;
constexpr int kTrigger = 215, kTriggerType = 216, kTriggerLevel = 217, kTriggerDelay = 218;
constexpr int kTraceOn0 = 220, kTraceType0 = 230, kChannelId = 250, kChannelGroup = 251;
constexpr int kChannelPowerTrace = 282, kMarkers = 290, kMarkerPos = 291, kMarkerTrace = 292;
constexpr int kMarkerType = 293, kPeakThreshold = 294, kToolTip = 311;
} // namespace panel

// The range a spin item offers and the value it shows.
struct SpinValue {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t value = 0;
};

// A frequency range as centre and span (Hz).
struct CentreSpan {
    std::int64_t centre = 0;
    std::int64_t span = 0;
};

// What the control panel of a graph decides, kept apart from the grid that shows it: the ranges
// and values its items show, the coupling of the frequency items, and how an edit changes the
// settings and which graph command it sends (0: none). Settings are changed before the command
// goes, so the settings are always what the panel shows.
class GraphControlRules {
public:
    // The frequency-mode list: with start/stop offered the index is the mode; without it index 0
    // is centre/span (mode 1 shows there too) and index 1 is channel mode.
    static int ModeToIndex(int mode, bool startStopOffered);
    static int IndexToMode(int index, bool startStopOffered);

    static SpinValue RefLevel(const CGraphSettings& s, std::int64_t minDbm = -130, std::int64_t maxDbm = 6);
    static SpinValue VScale(const CGraphSettings& s);
    // The RBW item's range from the radio's resolution unit (0: no analysis instance).
    static SpinValue Rbw(const CGraphSettings& s, std::int64_t resolutionUnit);
    // Marker position over the settings' frequency range; a stored position outside it becomes
    // the centre and is stored.
    static SpinValue MarkerPosition(CGraphSettings& s);

    // Centre/span mode edits within the band or channel [lo, hi]: a centre near an edge narrows
    // the span, a span too wide for the centre moves the centre inwards.
    static CentreSpan CentreEdited(std::int64_t centre, std::int64_t span, std::int64_t lo, std::int64_t hi);
    static CentreSpan SpanEdited(std::int64_t centre, std::int64_t span, std::int64_t lo, std::int64_t hi);
    // Start/stop mode edits with the item's spin step and bounds; the result as centre and span.
    static CentreSpan StartEdited(std::int64_t start, std::int64_t stop, std::int64_t step, std::int64_t itemMax);
    static CentreSpan StopEdited(std::int64_t start, std::int64_t stop, std::int64_t step, std::int64_t itemMin);

    // A number given to a spin item: stores it and returns the command (0 for ids it doesn't know).
    static int NumberEdited(CGraphSettings& s, int id, std::int64_t number);
    // An on/off item switched: stores it and returns the command; row gets the trace row the
    // command is for (0 otherwise).
    static int Switched(CGraphSettings& s, int id, bool on, bool restartsOnTraceOn, int& row);
    // The marker type chosen (relative or absolute); the relative position starts at the absolute one.
    static int MarkerTypeChosen(CGraphSettings& s, bool relative);
};

} // namespace plots
