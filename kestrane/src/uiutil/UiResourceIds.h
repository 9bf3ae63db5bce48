#pragma once

#include <cstdint>

// Ids of the language module's texts and images that the console's windows use: the main frame,
// its status bar and replay controls, the sensor, capture and information dialogs, the UI
// utilities and the labels. Menus and dialogs are built in code; their texts have ids of their own
// (31000 and up). A command's text is "menu text\ntooltip".
namespace res {

// ---- main frame ----
constexpr std::uint32_t kIdsTitleLocpSuffix = 245;
constexpr std::uint32_t kIdsImportSettingsTitle = 246;
constexpr std::uint32_t kIdsSettingsFileFilter = 247;
constexpr std::uint32_t kIdsExportSettingsTitle = 248;
constexpr std::uint32_t kIdsImportWhileLive = 249;
constexpr std::uint32_t kIdsCaptureExtension = 258;      // ".jrf"
constexpr std::uint32_t kIdsCaptureFileFilter = 371;
constexpr std::uint32_t kIdsAnalysisError = 415;
constexpr std::uint32_t kIdsNotRunning = 423;            // also the sensor text while idle
constexpr std::uint32_t kIdsNoSensorInfo = 428;
constexpr std::uint32_t kIdsCaptionRecording = 578;
constexpr std::uint32_t kIdsCaptionPlayback = 580;
constexpr std::uint32_t kIdsControlPanelTitle = 586;
constexpr std::uint32_t kIdsDevicePaneTitle = 587;
constexpr std::uint32_t kIdsMenuBarTitle = 588;
constexpr std::uint32_t kIdsToolBarTitle = 589;
constexpr std::uint32_t kIdsRestartSensor = 657;
constexpr std::uint32_t kIdsNoCaptureFileNamed = 681;
constexpr std::uint32_t kIdsCloseWhileRecording = 688;
constexpr std::uint32_t kIdsRecordingStoppedEarly = 702;
constexpr std::uint32_t kIdsRecordingWriteFailed = 703;
constexpr std::uint32_t kIdsDropNotCapture = 709;
constexpr std::uint32_t kIdsReconnectInDebugMode = 780;
constexpr std::uint32_t kIdsTitleDebugSuffix = 781;
constexpr std::uint32_t kIdsInstantReplayName = 31001;   // the caption's name of an instant replay
constexpr std::uint32_t kIdsSaveReplayFailed = 31002;    // %ls: the path

// ---- status bar ----
constexpr std::uint32_t kIdsLocpPane = 219;
constexpr std::uint32_t kIdsLocpOff = 220;
constexpr std::uint32_t kIdsLocpLinkUp = 222;
constexpr std::uint32_t kIdsLocpNoExchange = 223;
constexpr std::uint32_t kIdsLocpStatus5 = 224;
constexpr std::uint32_t kIdsLocpThrottled = 225;
constexpr std::uint32_t kIdsLocpStatus6 = 227;
constexpr std::uint32_t kIdsLocpServerDown = 228;
constexpr std::uint32_t kIdsBandTypePane = 302;
constexpr std::uint32_t kIdsBandTypeNone = 372;
constexpr std::uint32_t kIdsSensorRemote = 420;          // %ls: address
constexpr std::uint32_t kIdsSensorLocalExternal = 421;
constexpr std::uint32_t kIdsSensorLocal = 422;
constexpr std::uint32_t kIdsBandTypeWifi = 517;
constexpr std::uint32_t kIdsBandTypeRfid = 518;
constexpr std::uint32_t kIdsModeIdle = 581;
constexpr std::uint32_t kIdsModeLive = 582;
constexpr std::uint32_t kIdsModeRecording = 583;
constexpr std::uint32_t kIdsModePlayback = 584;
constexpr std::uint32_t kIdsModePaused = 585;
constexpr std::uint32_t kIdsTimePane = 672;              // %ls: the elapsed text
constexpr std::uint32_t kIdsElapsedDays = 673;           // %lld days, %d hours, %d minutes
constexpr std::uint32_t kIdsElapsedHours = 674;          // %d hours, %d minutes
constexpr std::uint32_t kIdsElapsedMinutes = 675;        // %d minutes
constexpr std::uint32_t kIdsNoWifiNic = 679;
constexpr std::uint32_t kIdsSceneNotUsed = 30013;   // %ls: the card's report; also the pane's id
constexpr std::uint32_t kIdsBandsNone = 761;
constexpr std::uint32_t kIdsBandsPrefix = 762;
constexpr std::uint32_t kIdsBandFirstGHz = 763;          // %f, %f
constexpr std::uint32_t kIdsBandNextGHz = 764;           // %f, %f
constexpr std::uint32_t kIdsSensorRemoteIdle = 776;      // %ls: address
constexpr std::uint32_t kIdsBandFirstMHz = 794;          // %lld, %lld
constexpr std::uint32_t kIdsBandNextMHz = 795;           // %lld, %lld
constexpr std::uint32_t kIdsBandsPane = 1005;
constexpr std::uint32_t kIdsTimeLabelTip = 1158;
constexpr std::uint32_t kIdsSensorPane = 32775;
constexpr std::uint32_t kIdsModePane = 32840;
constexpr std::uint32_t kIdsSlavePane = 32884;
constexpr std::uint32_t kIdsNicPane = 61216;

// ---- capture files ----
constexpr std::uint32_t kIdsStopNone = 212;
constexpr std::uint32_t kIdsStopMinutes = 257;
constexpr std::uint32_t kIdsStopMegabytes = 299;
constexpr std::uint32_t kIdsStopMinutesLabel = 300;      // %d: the largest limit
constexpr std::uint32_t kIdsStopMegabytesLabel = 301;    // %d: the largest limit
constexpr std::uint32_t kIdsOpenCaptureTitle = 470;
constexpr std::uint32_t kIdsSaveCaptureTitle = 528;
constexpr std::uint32_t kIdsSpanDays = 529;              // time-span patterns: %D %H %M %S
constexpr std::uint32_t kIdsCaptureNameFormat = 530;     // strftime format of a new capture's name
constexpr std::uint32_t kIdsSpanHours = 553;
constexpr std::uint32_t kIdsSpanMinutes = 554;
constexpr std::uint32_t kIdsSpanSeconds = 555;
constexpr std::uint32_t kIdsSizeUnits = 556;             // %f
constexpr std::uint32_t kIdsSizeKilo = 557;              // %f
constexpr std::uint32_t kIdsSizeMega = 558;              // %f
constexpr std::uint32_t kIdsLimitMegabytesHigh = 560;    // %d
constexpr std::uint32_t kIdsLimitMinutesHigh = 680;      // %d
constexpr std::uint32_t kIdsLimitMinutesLow = 689;       // %d, %d
constexpr std::uint32_t kIdsLimitMegabytesLow = 696;     // %d, %d

// ---- sensor error dialog ----
constexpr std::uint32_t kIdsErrSensorTitle = 3008;
constexpr std::uint32_t kIdsErrConnectionTitle = 3009;
constexpr std::uint32_t kIdsErrStartTitle = 3010;
constexpr std::uint32_t kIdsErrSessionTitle = 3011;
constexpr std::uint32_t kIdsErrGeneralFlagged = 3013;
constexpr std::uint32_t kIdsErrDaemon = 3014;
constexpr std::uint32_t kIdsErrGeneral = 3015;
constexpr std::uint32_t kIdsErrStartText5 = 3016;        // %ls: the library's error text
constexpr std::uint32_t kIdsErrStartText6 = 3017;        // %ls: the library's error text
constexpr std::uint32_t kIdsErrSessionLimit = 3018;
constexpr std::uint32_t kIdsErrVersion = 3019;
constexpr std::uint32_t kIdsErrKicked = 3020;
constexpr std::uint32_t kIdsErrMasterGone = 3021;
constexpr std::uint32_t kIdsErrSensorChanged = 3022;
constexpr std::uint32_t kIdsErrUnexpected = 3023;
constexpr std::uint32_t kIdsErrCaptureTitle = 3024;      // 3025..3031: codes 20..26
constexpr std::uint32_t kIdsErrCaptureFirst = 3025;
constexpr std::uint32_t kIdsErrRecordTitle = 3032;       // 3033..3037: codes 27..31
constexpr std::uint32_t kIdsErrRecordFirst = 3033;
constexpr std::uint32_t kIdsErrOldChip = 859;
constexpr std::uint32_t kIdsErrNoBand = 860;
constexpr std::uint32_t kIdsErrDisconnectedTitle = 31003; // template 167 (code 35)
constexpr std::uint32_t kIdsErrDisconnectedText = 31004;
constexpr std::uint32_t kIdsErrRetry = 31005;
constexpr std::uint32_t kIdsErrKeepSensor = 31006;        // control 5 of template 167
constexpr std::uint32_t kIdsErrLogsFolder = 31007;        // %ls: the logs folder

// ---- sensor set-up dialog (template 177) ----
constexpr std::uint32_t kIdsSetupTitle = 31100;
constexpr std::uint32_t kIdsSetupLocal = 31101;
constexpr std::uint32_t kIdsSetupLocalExternal = 31102;
constexpr std::uint32_t kIdsSetupNetworked = 31103;
constexpr std::uint32_t kIdsSetupCapture = 31104;
constexpr std::uint32_t kIdsSetupAddress = 31105;
constexpr std::uint32_t kIdsSetupRadio = 31106;
constexpr std::uint32_t kIdsSetupRadio0 = 31107;
constexpr std::uint32_t kIdsSetupRadio1 = 31108;
constexpr std::uint32_t kIdsSetupKey = 31109;
constexpr std::uint32_t kIdsSetupDontPrompt = 31110;
constexpr std::uint32_t kIdsSetupBrowse = 31111;
constexpr std::uint32_t kIdsSetupAbout = 31112;
constexpr std::uint32_t kIdsSetupHelp = 31113;
constexpr std::uint32_t kIdsSetupNeedAddress = 31114;
constexpr std::uint32_t kIdsSetupSource = 31115;

// ---- capture dialogs (templates 176 and 185) ----
constexpr std::uint32_t kIdsStopRuleLabel = 31200;
constexpr std::uint32_t kIdsRecordInfoTitle = 31201;
constexpr std::uint32_t kIdsRecordInfoFile = 31202;
constexpr std::uint32_t kIdsRecordInfoStart = 31203;
constexpr std::uint32_t kIdsRecordInfoEnd = 31204;
constexpr std::uint32_t kIdsRecordInfoDuration = 31205;
constexpr std::uint32_t kIdsRecordInfoSize = 31206;

// ---- about box, splash, sensor information ----
constexpr std::uint32_t kIdsAboutTitle = 31300;
constexpr std::uint32_t kIdsAboutVersionFormat = 31301;   // item 1112: %ls product, %d.%d.%d version
constexpr std::uint32_t kIdsAboutNotice = 31302;          // item 1115
constexpr std::uint32_t kIdsSensorInfoTitle = 31303;
constexpr std::uint32_t kIdsSplashTitle = 31304;
constexpr std::uint32_t kIdsButtonOk = 31305;
constexpr std::uint32_t kIdsButtonCancel = 31306;

// ---- UI utilities and labels ----
constexpr std::uint32_t kIdsLabelFaceName = 345;
constexpr std::uint32_t kIdsExportTimeFormat = 427;
constexpr std::uint32_t kIdsForbiddenNameChars = 455;
constexpr std::uint32_t kIdsInvalidFileName = 700;
constexpr std::uint32_t kIdsExportNamePrefix = 731;
constexpr std::uint32_t kIdsExportFileTitle = 732;
constexpr std::uint32_t kIdsExportFileFilter = 733;
constexpr std::uint32_t kIdsCopyCommand = 32854;          // menu 180's one entry
constexpr std::uint32_t kIdsHelpUnavailable = 31400;      // %d: the topic

// ---- menus (menu 128) ----
constexpr std::uint32_t kIdsMenuFile = 31500;
constexpr std::uint32_t kIdsMenuView = 31501;
constexpr std::uint32_t kIdsMenuTools = 31502;
constexpr std::uint32_t kIdsMenuHelp = 31503;
constexpr std::uint32_t kIdsMenuReplay = 31504;
constexpr std::uint32_t kIdsMenuAddGraph = 31505;   // the active view's graphs

// ---- commands: their texts share the command's id ----
namespace cmd {
constexpr std::uint32_t kDevicePane = 32774;
constexpr std::uint32_t kControlPanel = 32777;
constexpr std::uint32_t kSettings = 32779;
constexpr std::uint32_t kSensorInfo = 32804;
constexpr std::uint32_t kViewFirst = 32807;              // 32807..32812: the view slots
constexpr std::uint32_t kViewLast = 32812;
constexpr std::uint32_t kOpenCapture = 32822;
constexpr std::uint32_t kSaveReplay = 32823;
constexpr std::uint32_t kInstantReplay = 32824;
constexpr std::uint32_t kRecord = 32825;
constexpr std::uint32_t kLeavePlayback = 32826;
constexpr std::uint32_t kPlay = 32827;
constexpr std::uint32_t kPause = 32828;
constexpr std::uint32_t kStop = 32829;
constexpr std::uint32_t kLoopOn = 32830;
constexpr std::uint32_t kLoopOff = 32831;
constexpr std::uint32_t kPrevEvent = 32832;
constexpr std::uint32_t kNextEvent = 32833;
constexpr std::uint32_t kSensorSetup = 32867;
constexpr std::uint32_t kSnapshot = 32876;
constexpr std::uint32_t kCaptureProperties = 32880;
constexpr std::uint32_t kImportSettings = 32929;
constexpr std::uint32_t kExportSettings = 32931;
constexpr std::uint32_t kAbout = 57664;
constexpr std::uint32_t kExit = 57665;
constexpr std::uint32_t kHelpFinder = 57667;
constexpr std::uint32_t kViewToolbar = 59392;
// Controls of the command bar (no texts of their own).
constexpr std::uint32_t kReplaySlider = 1157;
constexpr std::uint32_t kTimeLabel = 1158;
constexpr std::uint32_t kSizeLabel = 1159;
} // namespace cmd

// ---- images ----
constexpr std::uint32_t kIdbSplash = 152;                 // the splash picture
constexpr std::uint32_t kIdbSplashLocp = 869;             // the splash picture with the LOCP link
constexpr std::uint32_t kIdbViewIcons24 = 168;            // 24 x 24: views 0..5, panes 600 and 601
constexpr std::uint32_t kIdbViewIcons16 = 169;            // 16 x 16: the same
constexpr std::uint32_t kIdbReplayIcons = 186;            // 16 x 15: commands 32822..32833, 1157..1159

} // namespace res
