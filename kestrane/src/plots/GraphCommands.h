#pragma once

namespace plots {

// The commands a graph window's ExecuteCommand takes. Every number is named here and only here;
// the control panel, the views and the windows use the names.
namespace cmd {
constexpr int kOpenRow = 32870;          // open a trace row
constexpr int kCloseRow = 32871;         // close a trace row
constexpr int kPause = 32872;            // pause or resume
constexpr int kStopAll = 32873;          // stop every stream
constexpr int kStartAll = 32874;         // start every stream
constexpr int kRestartAll = 32875;       // restart every row (most panel edits)
constexpr int kRestartRow = 32876;       // restart one row
constexpr int kAutoScale = 32877;        // the panel's scale button
constexpr int kDropRow = 32878;          // forget a row's data (its colour button)
constexpr int kRangeLabels = 32879;      // vertical scale edited: range labels, then as kScaleChanged
constexpr int kScaleChanged = 32881;     // reference level edited: the level axis and its labels
constexpr int kRearm = 32882;            // re-arm a single trigger
constexpr int kTriggerLevel = 32883;     // trigger level edited
constexpr int kTriggerType = 32884;      // trigger type chosen
constexpr int kMarkerOn = 32885;
constexpr int kMarkerOff = 32886;
constexpr int kMarkerValue = 32887;      // the marker moved
constexpr int kMarkerType = 32888;       // absolute or delta chosen
constexpr int kMarkerTrace = 32889;      // the marker's trace chosen
constexpr int kColourRange = 32893;      // the spectrogram's colour range edited
constexpr int kChannelIdChanged = 32894; // the overlay's channel group or power trace chosen
constexpr int kChannelIdOn = 32895;
constexpr int kChannelIdOff = 32896;
constexpr int kHighestPeak = 32898;      // the five marker tools, in the panel's order
constexpr int kHigherPeak = 32899;
constexpr int kLowerPeak = 32900;
constexpr int kLeftPeak = 32901;
constexpr int kRightPeak = 32902;
constexpr int kTipsOn = 32903;
constexpr int kTipsOff = 32904;
constexpr int kForgetPeaks = 32905;      // the peak threshold changed
constexpr int kPrepareReplay = 32906;    // not a graph's: the panel posts it to itself before a replay
constexpr int kAdjustNotice = 32907;     // loaded settings were moved to their band
} // namespace cmd

} // namespace plots
