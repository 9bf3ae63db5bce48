#pragma once

#include <cstdint>

// String resources of the graph windows and plots (texts in kestrane/res, block "Spectrum plots").
namespace plots::ids {

constexpr std::uint32_t kOn = 170;              // control panel texts
constexpr std::uint32_t kTraceOff = 171;
constexpr std::uint32_t kAutoButton = 179;
constexpr std::uint32_t kScaleCategory = 181;
constexpr std::uint32_t kCentreItem = 182;
constexpr std::uint32_t kSpanItem = 183;
constexpr std::uint32_t kRefLevelItem = 185;
constexpr std::uint32_t kVScaleItem = 193;
constexpr std::uint32_t kFrequencyCategory = 213;
constexpr std::uint32_t kMarkersCategory = 308;
constexpr std::uint32_t kMarkerRelativeItem = 310;
constexpr std::uint32_t kMarkerTypeItem = 322;
constexpr std::uint32_t kMarkerAbsolute = 323;
constexpr std::uint32_t kMarkerRelative = 324;
constexpr std::uint32_t kMarkerPositionItem = 325;
constexpr std::uint32_t kRtLive = 174;          // trace type texts of the real-time FFT plot
constexpr std::uint32_t kRtMaxHold = 175;
constexpr std::uint32_t kRtAverage = 176;
constexpr std::uint32_t kFftDcTitle = 177;
constexpr std::uint32_t kRtTitle = 207;
constexpr std::uint32_t kStatusShown = 214;     // %ls: trace name
constexpr std::uint32_t kLevelDbm = 221;        // int
constexpr std::uint32_t kScaleDbPerDiv = 226;   // int
constexpr std::uint32_t kPercent = 238;         // int
constexpr std::uint32_t kPercentPerDiv = 239;   // int
constexpr std::uint32_t kStartText = 262;       // %ls
constexpr std::uint32_t kStopText = 263;        // %ls
constexpr std::uint32_t kStatusRefusedPlayback = 273;
constexpr std::uint32_t kPvtTitle = 286;
constexpr std::uint32_t kPvfLive = 274;
constexpr std::uint32_t kPvfAverage = 275;
constexpr std::uint32_t kPvfTitle = 277;
constexpr std::uint32_t kTriggerNone = 290;
constexpr std::uint32_t kTriggerContinuous = 291;
constexpr std::uint32_t kTriggerSingle = 292;
constexpr std::uint32_t kTriggerRearm = 293;    // trigger button: a single trigger caught its sweep
constexpr std::uint32_t kTraceWord = 294;
constexpr std::uint32_t kCentreCaption = 295;
constexpr std::uint32_t kRbwCaption = 296;
constexpr std::uint32_t kSpanCaption = 297;
constexpr std::uint32_t kScaleCaption = 298;
constexpr std::uint32_t kSweepTimeCaption = 303;
constexpr std::uint32_t kNone = 304;
constexpr std::uint32_t kTriggerArmed = 309;    // trigger button while waiting
constexpr std::uint32_t kMarker1Caption = 312;
constexpr std::uint32_t kMarker2Caption = 313;
constexpr std::uint32_t kDeltaLevel = 314;      // %ls
constexpr std::uint32_t kDeltaX = 315;          // %ls
constexpr std::uint32_t kMarkerX = 316;         // %ls
constexpr std::uint32_t kMarkerLevel = 317;     // %ls
constexpr std::uint32_t kStatusWaiting = 319;   // %ls
constexpr std::uint32_t kStatus4 = 320;
constexpr std::uint32_t kStatus5 = 321;
constexpr std::uint32_t kStatus6 = 326;
constexpr std::uint32_t kStatus7 = 327;
constexpr std::uint32_t kStatus8 = 328;
constexpr std::uint32_t kStatusOpen = 329;
constexpr std::uint32_t kStatusSingle = 330;
constexpr std::uint32_t kTriggerLine = 331;     // %ls: level text
constexpr std::uint32_t kPvfMaxHold = 335;
constexpr std::uint32_t kStreamLost = 454;
constexpr std::uint32_t kStreamEnded = 456;
constexpr std::uint32_t kTriggerInstant = 457; // the trigger-instant marker
constexpr std::uint32_t kRtMaxRecent = 469;
constexpr std::uint32_t kDeltaLabel = 471;
constexpr std::uint32_t kPaused = 476;
constexpr std::uint32_t kPvfStreamLimit = 698;
constexpr std::uint32_t kPvtStreamLimit = 699; // text with the views' strings
constexpr std::uint32_t kMenuChannelInList = 720;  // %ls: channel name
constexpr std::uint32_t kMenuChannelDevices = 721; // %ls: channel name
constexpr std::uint32_t kNotMonitoredChannel = 722; // %ls: channel name
constexpr std::uint32_t kValueUnit = 735;
constexpr std::uint32_t kPercentUnit = 736;
constexpr std::uint32_t kFrequencyHeader = 737;
constexpr std::uint32_t kTimeHeader = 738;
constexpr std::uint32_t kRowLabel = 750;        // int: row + 1
constexpr std::uint32_t kTriggerCaption = 751;
constexpr std::uint32_t kChannelPowerHeader = 813;
constexpr std::uint32_t kChannelTip = 814;      // %ls name, %ls time, %ls am/pm
constexpr std::uint32_t kMenuExportGraph = 2480;
constexpr std::uint32_t kMenuReplayFrom = 2481;  // followed by the time

} // namespace plots::ids
