#pragma once

#include <cstdint>

// Ids of the texts of the console's language module (and the four the program holds itself).
namespace res {

// Held by the program itself.
constexpr std::uint32_t kIdsConsoleVersionLine = 20000;
constexpr std::uint32_t kIdsLibraryVersionLine = 20001;
constexpr std::uint32_t kIdsNoLanguageModule = 30000;
constexpr std::uint32_t kIdsNoLanguageModuleCaption = 30001;

// Start-up and application.
constexpr std::uint32_t kIdsOleInitFailed = 100;
constexpr std::uint32_t kIdsCrashCaption = 128;
constexpr std::uint32_t kIdsUserRegistryKey = 146;
constexpr std::uint32_t kIdsAboutText1 = 350;
constexpr std::uint32_t kIdsAboutText2 = 352;
constexpr std::uint32_t kIdsAboutText3 = 462;
constexpr std::uint32_t kIdsAboutProduct = 467;
constexpr std::uint32_t kIdsUsage = 559;
constexpr std::uint32_t kIdsProfileKey = 691;
constexpr std::uint32_t kIdsAppVersion = 695;
constexpr std::uint32_t kIdsUsageDebug = 782;
constexpr std::uint32_t kIdsCaptureFileMissing = 30011; // %ls: the file named on the command line
constexpr std::uint32_t kIdsDisplayNeeded = 30012;
constexpr std::uint32_t kIdsAppTitle = 57344;
constexpr std::uint32_t kIdsUntitled = 61443;

// Settings file.
constexpr std::uint32_t kIdsDefaultDateFormat = 149;
constexpr std::uint32_t kIdsDefaultSettingsMissing = 307;
constexpr std::uint32_t kIdsSettingsFolderFailed = 346;
constexpr std::uint32_t kIdsSettingsFileUnreadable = 30010; // takes the kept file's path (%ls)

// Band and channel catalogue.
constexpr std::uint32_t kIdsDefinitionsUnreadable = 730;
constexpr std::uint32_t kIdsBandRangeName = 865; // double, double: start and end in GHz

// Alert messages; each takes the crossed threshold as one integer.
constexpr std::uint32_t kIdsAlertKnownApCount = 132;
constexpr std::uint32_t kIdsAlertUnknownApCount = 133;
constexpr std::uint32_t kIdsAlertAirQuality = 450;
constexpr std::uint32_t kIdsAlertTotalDutyCycle = 723;
constexpr std::uint32_t kIdsAlertBssPower = 725;
constexpr std::uint32_t kIdsAlertSnr = 726;
constexpr std::uint32_t kIdsAlertTrustedApCount = 727;
constexpr std::uint32_t kIdsAlertInterfererCount = 728;
constexpr std::uint32_t kIdsAlertInterfererPower = 869;
constexpr std::uint32_t kIdsAlertAdHocCount = 873;

// Value formats (printf style, one argument each).
constexpr std::uint32_t kIdsTraceCaption1 = 166;
constexpr std::uint32_t kIdsTraceCaption2 = 167;
constexpr std::uint32_t kIdsTraceCaption3 = 168;
constexpr std::uint32_t kIdsTraceCaption4 = 169;
constexpr std::uint32_t kIdsTraceCaptionOther = 294;
constexpr std::uint32_t kIdsValueType4 = 221;   // int: level in dBm
constexpr std::uint32_t kIdsValueType5 = 226;   // int: scale in dB per division
constexpr std::uint32_t kIdsValueType6 = 238;   // int: percent
constexpr std::uint32_t kIdsValueType7 = 239;   // int: percent per division
constexpr std::uint32_t kIdsValueType11 = 595;  // int: threshold in dB above the floor
constexpr std::uint32_t kIdsDurationMicroseconds = 264; // int64
constexpr std::uint32_t kIdsDurationMilliseconds = 265; // double
constexpr std::uint32_t kIdsDurationSeconds = 266;      // double
constexpr std::uint32_t kIdsChartAxisValue = 318;       // double
constexpr std::uint32_t kIdsFrequencyGiga = 440;        // double, 440 to 449
constexpr std::uint32_t kIdsFrequencyHertzUnits = 449;
constexpr std::uint32_t kIdsCountMany = 451;            // int64
constexpr std::uint32_t kIdsCountOne = 452;             // int64
constexpr std::uint32_t kIdsLegendValue = 453;          // int
constexpr std::uint32_t kIdsDutyCycleAxisValue = 818;   // double

// Controls: tooltips of the marker tools, the shortcut whose target is gone.
constexpr std::uint32_t kIdsMarkerToolHighestPeak = 749;
constexpr std::uint32_t kIdsMarkerToolHigherPeak = 808;
constexpr std::uint32_t kIdsMarkerToolLowerPeak = 809;
constexpr std::uint32_t kIdsMarkerToolLeftPeak = 810;
constexpr std::uint32_t kIdsMarkerToolRightPeak = 811;
constexpr std::uint32_t kIdsShortcutTargetMissing = 1050;

// Bitmaps: the marker tools' images (18 pixels wide each), normal and disabled.
constexpr std::uint32_t kIdbMarkerTools = 808;
constexpr std::uint32_t kIdbMarkerToolsDisabled = 809;

} // namespace res
