#pragma once

#include <cstdint>

// String resources of the devices view, the device pane and the classifier dialogs (texts in
// kestrane/res, block "Devices").
namespace devices::ids {

constexpr std::uint32_t kTitleFaceName = 345;
constexpr std::uint32_t kDetailDuty = 353;       // detail label of the duty cycle
constexpr std::uint32_t kNotAvailable = 360;
constexpr std::uint32_t kUnknownClassifier = 369;
constexpr std::uint32_t kUnknownAbout = 370;
// 372 names the band type elsewhere in this module; the empty channel list has its own id.
constexpr std::uint32_t kNoChannels = 2490;
constexpr std::uint32_t kBuffersRefused = 398;
constexpr std::uint32_t kFrequencyKhz = 400;     // %f, a kHz value / 1000
constexpr std::uint32_t kCentreKhz = 401;        // %f, a kHz field / 1000
constexpr std::uint32_t kBandwidthKhz = 402;     // %f, a kHz field / 1000
constexpr std::uint32_t kPowerDbm = 403;         // %f dBm
constexpr std::uint32_t kChannelRun = 405;       // between a run's first and last channel
constexpr std::uint32_t kChannelGroups = 406;    // between runs
constexpr std::uint32_t kAgeActive = 407;        // 407..412: the age filter entries
constexpr std::uint32_t kAllChannels = 532;
constexpr std::uint32_t kColumnTitle0 = 541;     // 541..552 column titles
constexpr std::uint32_t kColumnTip0 = 561;       // 561..572 column tooltips
constexpr std::uint32_t kNoDevices = 590;
constexpr std::uint32_t kUnknownDevice = 591;
constexpr std::uint32_t kUnknownCategory = 592;
constexpr std::uint32_t kRole1 = 596;
constexpr std::uint32_t kRole2 = 597;
constexpr std::uint32_t kRoleIndexed = 598;      // %d
constexpr std::uint32_t kNetAdHoc = 599;
constexpr std::uint32_t kNetPrivacy = 600;
constexpr std::uint32_t kNetFlag = 601;
constexpr std::uint32_t kNetInfo = 602;          // %u
constexpr std::uint32_t kNetRates = 603;
constexpr std::uint32_t kIntfCentre = 604;       // %f
constexpr std::uint32_t kIntfBandwidth = 605;    // %f
constexpr std::uint32_t kActiveFor = 606;        // a span format
constexpr std::uint32_t kSeenFor = 607;          // a span format
constexpr std::uint32_t kDetailRates = 608;
constexpr std::uint32_t kDetailModulation = 609;
constexpr std::uint32_t kDetailPll = 610;
constexpr std::uint32_t kDetailDutyFloat = 611;
constexpr std::uint32_t kDetailPapr = 612;
constexpr std::uint32_t kDetailBandwidth = 613;
constexpr std::uint32_t kDetailCentre = 614;
constexpr std::uint32_t kDetailPulses = 615;
constexpr std::uint32_t kDetailDeviation = 616;
constexpr std::uint32_t kDetailSymbolRate = 617;
constexpr std::uint32_t kDetailSymbolTime = 618;
constexpr std::uint32_t kDetailBits = 619;
constexpr std::uint32_t kDetailGuard = 620;
constexpr std::uint32_t kDetailPeriod = 621;
constexpr std::uint32_t kDetailChannels = 622;
constexpr std::uint32_t kUnknownValue = 623;
constexpr std::uint32_t kDetailLabelColumn = 634;
constexpr std::uint32_t kDetailValueColumn = 635;
constexpr std::uint32_t kNetworkStringsLabel = 637;
constexpr std::uint32_t kDetailPower = 638;
constexpr std::uint32_t kDetailDuration = 639;
constexpr std::uint32_t kDetailPhase = 640;
constexpr std::uint32_t kYes = 641;
constexpr std::uint32_t kNo = 642;
constexpr std::uint32_t kDetailAdHoc = 643;
constexpr std::uint32_t kKindAdHoc = 644;
constexpr std::uint32_t kDetailInfo = 645;
constexpr std::uint32_t kDetailPrivacy = 646;
constexpr std::uint32_t kKindAccessPoint = 647;
constexpr std::uint32_t kChannelLine = 648;      // %ls
constexpr std::uint32_t kModulation0 = 649;      // types 0, 1, 5..10: 649..656
constexpr std::uint32_t kDetailRole = 658;
constexpr std::uint32_t kDetailNetwork = 659;
constexpr std::uint32_t kCentreUnit = 660;
constexpr std::uint32_t kUnit1 = 661;            // 661..668 measurement units
constexpr std::uint32_t kModulation2 = 669;      // 669..671: types 2..4 in the detail list
constexpr std::uint32_t kLabelChannel = 742;     // %ls
constexpr std::uint32_t kTipSecurity = 798;
constexpr std::uint32_t kTipSeparator = 800;
constexpr std::uint32_t kChannelNone = 815;
constexpr std::uint32_t kChannelMore = 816;
constexpr std::uint32_t kExportInterferer = 819;
constexpr std::uint32_t kExportNetwork = 820;
constexpr std::uint32_t kExportAbout = 821;
constexpr std::uint32_t kExportProperties = 822;
constexpr std::uint32_t kExportStrings = 823;
constexpr std::uint32_t kDevicesTitle = 32809;
// Menu texts of the row menu and the header menu (command ids as string ids).
constexpr std::uint32_t kCmdFind = 32802;
constexpr std::uint32_t kCmdDetails = 32803;
constexpr std::uint32_t kCmdRemoveColumn = 32852;
constexpr std::uint32_t kCmdResetColumns = 32853;
constexpr std::uint32_t kCmdExport = 32854;
constexpr std::uint32_t kCmdOut = 32915;
constexpr std::uint32_t kCmdIn = 32916;
constexpr std::uint32_t kCmdNew = 32917;
constexpr std::uint32_t kMenuAddColumn = 2491;
constexpr std::uint32_t kMenuCategory = 2492;
constexpr std::uint32_t kModeTree = 2493;
constexpr std::uint32_t kModeList = 2494;
constexpr std::uint32_t kAgeCaption = 2495;
constexpr std::uint32_t kChannelCaption = 2496;
constexpr std::uint32_t kDetailsButton = 2497;
// Captions of the summary's group boxes (the about box takes kExportAbout).
constexpr std::uint32_t kSummaryAction = 2072;
constexpr std::uint32_t kSummarySignal = 2074;

} // namespace devices::ids
