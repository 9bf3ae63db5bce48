#pragma once

#include <cstdint>

// String resources of the channels view, the device finder, the level meter and the channel
// choosers (texts in kestrane/res, block "Channels").
namespace channels::ids {

constexpr std::uint32_t kNoValue = 360;            // shared with the devices view
constexpr std::uint32_t kNoChannel0 = 364;         // 364..366: the notice of an empty view
constexpr std::uint32_t kAirQualityFlagged = 885;
constexpr std::uint32_t kDeviceAlertHigh = 796;    // %d threshold
constexpr std::uint32_t kDeviceAlertLow = 797;     // %d threshold
// Column titles and tooltips, by column id.
inline constexpr std::uint32_t kColumnTitles[13] = {347, 348, 349, 354, 355, 356, 769, 357, 861, 862, 358, 863, 864};
inline constexpr std::uint32_t kColumnTips[13] = {514, 515, 516, 676, 701, 768, 770, 677, 866, 867, 697, 868, 883};

// Channel-set grid: the band's mode entries and its two items.
constexpr std::uint32_t kModeAll = 532;            // shared with the devices view
constexpr std::uint32_t kModeRange = 537;
constexpr std::uint32_t kModeNone = 533;
constexpr std::uint32_t kFromChannel = 538;
constexpr std::uint32_t kToChannel = 539;

// Device finder.
constexpr std::uint32_t kLogTime = 373;
constexpr std::uint32_t kLogNote = 374;
constexpr std::uint32_t kLogLevel = 375;
constexpr std::uint32_t kNoTime = 376;
constexpr std::uint32_t kNoAge = 377;
constexpr std::uint32_t kLastTime = 378;           // %ls time
constexpr std::uint32_t kAge = 379;                // %lld seconds
constexpr std::uint32_t kFinderRefused = 380;
constexpr std::uint32_t kNothingToLog = 381;
constexpr std::uint32_t kFinderStopped = 382;
constexpr std::uint32_t kLogTimeFormat = 384;      // a wcsftime format
constexpr std::uint32_t kDeleteReading = 385;
constexpr std::uint32_t kTransmitter0 = 386;       // 386..388 by kind, %d number
constexpr std::uint32_t kTransmitterOther = 389;
constexpr std::uint32_t kUnitDbm = 413;
// 372 names the band type elsewhere in this module; the finder's empty target has its own id.
constexpr std::uint32_t kNoTarget = 2540;
constexpr std::uint32_t kMenuShowDevices = 2541;
constexpr std::uint32_t kMenuExport = 2542;
constexpr std::uint32_t kMenuAddColumn = 2543;
constexpr std::uint32_t kMenuRemoveColumn = 2544;
constexpr std::uint32_t kMenuResetColumns = 2545;
constexpr std::uint32_t kFinderStop = 2546;
constexpr std::uint32_t kFinderRestart = 2547;
constexpr std::uint32_t kFinderReset = 2548;
constexpr std::uint32_t kFinderLog = 2549;
constexpr std::uint32_t kFinderClearLog = 2550;
constexpr std::uint32_t kFinderSetPeak = 2551;
constexpr std::uint32_t kFinderClearHistory = 2552;
constexpr std::uint32_t kFinderHistoryTitle = 2553;
constexpr std::uint32_t kFinderMinutes = 2554;
constexpr std::uint32_t kFinderLevelAxis = 2555;
constexpr std::uint32_t kFinderLogTitle = 2556;
constexpr std::uint32_t kFinderPeakCaption = 2557;
constexpr std::uint32_t kFinderLevelCaption = 2558;
constexpr std::uint32_t kChannelsTitle = 2559;

} // namespace channels::ids
