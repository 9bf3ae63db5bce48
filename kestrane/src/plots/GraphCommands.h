#pragma once

namespace plots {

// Graph commands that other parts send.
namespace cmd {
constexpr int kOpenRow = 32870, kCloseRow = 32871, kPause = 32872, kStopAll = 32873, kStartAll = 32874;
constexpr int kRestartAll = 32875, kRestartRow = 32876, kAutoScale = 32877, kDropRow = 32878;
constexpr int kRangeLabels = 32879, kScaleChanged = 32881, kRearm = 32882, kTriggerLevel = 32883;
constexpr int kTriggerType = 32884, kMarkerOn = 32885, kMarkerOff = 32886, kMarkerValue = 32887;
constexpr int kMarkerType = 32888, kMarkerTrace = 32889, kHighestPeak = 32898, kHigherPeak = 32899;
constexpr int kLowerPeak = 32900, kLeftPeak = 32901, kRightPeak = 32902, kTipsOn = 32903, kTipsOff = 32904;
constexpr int kForgetPeaks = 32905;
} // namespace cmd

} // namespace plots
