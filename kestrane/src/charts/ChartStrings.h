#pragma once

#include <cstdint>

// String resources of the statistics charts and their panels (texts in kestrane/res, block
// "Statistics charts"). Shared with the plots: 221 level, 226 dB/div, 238 percent, 239 percent per
// division, 294 trace word, 298 scale caption, 668 dB, 736 percent unit.
namespace charts::ids {

constexpr std::uint32_t kStatMax = 152;        // statistic names in the panels
constexpr std::uint32_t kStatMin = 153;
constexpr std::uint32_t kStatAverage = 154;
constexpr std::uint32_t kStatisticItem = 155;
constexpr std::uint32_t kSettingsCategory = 156;
constexpr std::uint32_t kDutyTypeItem = 180;     // the plots' "Type"
constexpr std::uint32_t kDcvtTitle = 209;
constexpr std::uint32_t kLegendMin = 254;      // statistic names in the legends
constexpr std::uint32_t kLegendAverage = 255;
constexpr std::uint32_t kLegendMax = 256;
constexpr std::uint32_t kChannelCaption = 332;
constexpr std::uint32_t kDutyTotal = 359;
constexpr std::uint32_t kDbm = 413;           // the channels view's "dBm"
constexpr std::uint32_t kDbUnit = 668;        // the devices view's "dB"
constexpr std::uint32_t kRange10Min = 431;     // 431..436: the six ranges
constexpr std::uint32_t kRangeItem = 437;
constexpr std::uint32_t kUnattributedOther = 509;
constexpr std::uint32_t kAllDevices = 522;
constexpr std::uint32_t kDcvchTitle = 524;
constexpr std::uint32_t kDvtTitle = 525;
constexpr std::uint32_t kDvchTitle = 526;
constexpr std::uint32_t kDevicesTitle = 527;
constexpr std::uint32_t kCategoryCaption = 534;
constexpr std::uint32_t kChannelOrBandCaption = 535;
constexpr std::uint32_t kRangeCaption = 536;
constexpr std::uint32_t kNoMonitoredChannel = 574;
constexpr std::uint32_t kNoSelectedChannel = 576;
constexpr std::uint32_t kCoChannel = 593;
constexpr std::uint32_t kDeviceTypeCaption = 594;
constexpr std::uint32_t kDutyByCategory = 714;
constexpr std::uint32_t kDutyInterferers = 715;
constexpr std::uint32_t kUnattributedWifi = 716;
constexpr std::uint32_t kChannelTipCaption = 717;
constexpr std::uint32_t kDutyTipCaption = 718;
constexpr std::uint32_t kCountTipCaption = 719;
constexpr std::uint32_t kDevicesUnit = 734;
constexpr std::uint32_t kTimeCaption = 739;
constexpr std::uint32_t kNoiseFloorLegend = 740;
constexpr std::uint32_t kOwnNetworkLegend = 741;
constexpr std::uint32_t kPvchTitle = 743;
constexpr std::uint32_t kInterferenceCaption = 745;
constexpr std::uint32_t kPowerCaption = 746;
constexpr std::uint32_t kStrongestCaption = 747;
constexpr std::uint32_t kAdjacentChannel = 767;
constexpr std::uint32_t kDbText = 778;         // int
constexpr std::uint32_t kDbPerDiv = 779;       // int
constexpr std::uint32_t kSnrTipCaption = 803;
constexpr std::uint32_t kSnrTitle = 805;
constexpr std::uint32_t kSnrHeader = 806;
constexpr std::uint32_t kSignalCaption = 807;

} // namespace charts::ids
