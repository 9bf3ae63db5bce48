#pragma once

#include <cstdint>

// String resources of the options dialog and its pages (texts in kestrane/res, block "Options").
namespace options::ids {

constexpr std::uint32_t kDateFormat1 = 147; // 147..149: date format texts after "%c"
constexpr std::uint32_t kIconBandsChannels = 482;
constexpr std::uint32_t kTitleConsole = 483;
constexpr std::uint32_t kIconConsole = 484;
constexpr std::uint32_t kTitleSensor = 485;
constexpr std::uint32_t kIconSensor = 486;
constexpr std::uint32_t kCaption = 487;
constexpr std::uint32_t kApplyChanges = 488;
constexpr std::uint32_t kApplyConfirm = 490;
constexpr std::uint32_t kIconAlerts = 783;
constexpr std::uint32_t kIconManagementLocp = 854;
constexpr std::uint32_t kIconManagement = 233;
constexpr std::uint32_t kApply = 35001;  // button texts of the pages
constexpr std::uint32_t kHelp = 35002;
// Control texts of the console page.
constexpr std::uint32_t kConsoleDate = 35010;
constexpr std::uint32_t kConsoleKeepView = 35011;     // 35011..35013: group, choice 0, choice 1
constexpr std::uint32_t kConsoleUnknownAP = 35014;    // 35014..35016
constexpr std::uint32_t kConsolePlot = 35017;         // 35017..35019
constexpr std::uint32_t kConsoleFifo = 35020;
constexpr std::uint32_t kConsoleLength = 35021;
constexpr std::uint32_t kConsoleCci = 35022;
// Control texts of the sensor page.
constexpr std::uint32_t kSensorLocal = 35030;
constexpr std::uint32_t kSensorExternal = 35031;
constexpr std::uint32_t kSensorNetworked = 35032;
constexpr std::uint32_t kSensorAddress = 35033;
constexpr std::uint32_t kSensorRadio = 35034;        // the label; the buttons take the set-up dialog's names
constexpr std::uint32_t kSensorKey = 35037;
constexpr std::uint32_t kSensorNoPrompt = 35038;

// The management page.
constexpr std::uint32_t kNeedAddress = 134;
constexpr std::uint32_t kNeedAllFields = 229;
constexpr std::uint32_t kTitleManagement = 232;
constexpr std::uint32_t kTitleManagementLocp = 855;
constexpr std::uint32_t kMgmtTabBasic = 215;
constexpr std::uint32_t kMgmtTabFilters = 216;
constexpr std::uint32_t kMgmtTabAdvanced = 218;
constexpr std::uint32_t kMgmtSendTraps = 35040;
constexpr std::uint32_t kMgmtLocpEnabled = 35041;
constexpr std::uint32_t kMgmtAddress = 35042;
constexpr std::uint32_t kMgmtApFilter = 35043;
constexpr std::uint32_t kMgmtUtilFilter = 35044;
constexpr std::uint32_t kMgmtUtilPct = 35045;
constexpr std::uint32_t kMgmtPowerFilter = 35046;
constexpr std::uint32_t kMgmtPowerDelta = 35047;
constexpr std::uint32_t kMgmtPowerAbsolute = 35048;
constexpr std::uint32_t kMgmtDeviceFilter = 35049;
constexpr std::uint32_t kMgmtCategories = 230;
constexpr std::uint32_t kMgmtDefaults = 35039;
constexpr std::uint32_t kMgmtTrapPort = 35050; // 35050..35055: trap port, agent port, four LOCP values


// The alert page.
constexpr std::uint32_t kAlertOutOfRange = 510;
constexpr std::uint32_t kAlertHighBelowLow = 511;
constexpr std::uint32_t kAlertHighAboveLow = 512;
constexpr std::uint32_t kAlertTabSpectrum = 32807; // menu strings: the text before the prompt
constexpr std::uint32_t kAlertTabChannels = 32810;
constexpr std::uint32_t kAlertHigh = 790;
constexpr std::uint32_t kAlertLow = 791;
constexpr std::uint32_t kAlertCategoryColumn = 792;
constexpr std::uint32_t kTitleAlerts = 793;
constexpr std::uint32_t kAlertDeviceSwitch = 35060;
constexpr std::uint32_t kAlertOnBssOnly = 35061;
constexpr std::uint32_t kAlertSecuritySwitch = 35062;
constexpr std::uint32_t kAlertSpectrumSwitch = 35063;
constexpr std::uint32_t kAlertChannelSwitch = 35064;

// The bands and channels page.
constexpr std::uint32_t kTitleBandsChannels = 481;
constexpr std::uint32_t kBandsNoBandTicked = 491;
constexpr std::uint32_t kBandsNotCovered = 678;
constexpr std::uint32_t kBandsRegionNames = 3038; // 3038..3043 Wi-Fi regions
constexpr std::uint32_t kBandsRfidRegionNames = 3048; // 3048..3052 902-928 MHz regions
constexpr std::uint32_t kBandsRegion = 35070;
constexpr std::uint32_t kBandsUse24 = 35071;
constexpr std::uint32_t kBandsUse5 = 35072;

} // namespace options::ids
