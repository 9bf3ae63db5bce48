// The console's English texts: KestraneENU.so.
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/views/ViewStrings.h"
#include "lantrove/LantroveIds.h"
#include "platform/resources/ResourceTable.h"

namespace {

using platform::ResourceString;

// A macro rather than a constant, because the compiler joins only adjacent string literals: the
// normal and the debug usage text are both put together from this piece at compile time. The line
// ends in a newline, and the separate L"\n" that follows it in the table makes the blank line
// before the options.
#define KESTRANE_USAGE_LINE L"kestrane [-d address [-r radio] [-k key]] [-m] [-s] [capture file]\n"
// The last row ends in a newline too, so the debug text can add its row for -m and -s straight
// after it. Each line but the last needs its backslash as the very last character, or the macro
// ends early. Explanations start at column 15, and the continuation rows under -k are indented by
// the same 15 spaces; the help row is the exception, as its three spellings are longer.
#define KESTRANE_USAGE_OPTIONS                                                                      \
    L"  -d address   connect to the networked sensor at this IPv4 address (a.b.c.d)\n"                \
    L"  -r radio     radio of the networked sensor: 0 or 1\n"                                         \
    L"  -k key       the networked sensor's key. Other users of this computer can read a\n"           \
    L"               program's command line while it runs: keep the key in the settings\n"           \
    L"               (leave -k out) or give \"-k -\" to read it from standard input.\n"              \
    L"  -h, -?, --help  show this text\n"                                                             \
    L"  capture file   a capture file to open for playback (the last argument, without -d)\n"

constexpr ResourceString kStrings[] = {
    // Start-up and application.
    {res::kIdsOleInitFailed, L"The console could not set up its window support and cannot start."},
    {res::kIdsCrashCaption, L"Kestrane\nThe console stopped after an unexpected error."},
    {res::kIdsUserRegistryKey, L"Software\\Tellum\\Brisvane\\Kestrane"},
    {res::kIdsProfileKey, L"Tellum"},
    {res::kIdsAppTitle, L"Kestrane"},
    {res::kIdsUntitled, L"Untitled"},
    {res::kIdsAppVersion, L"Kestrane version %d.%d.%d"},
    {res::kIdsAboutProduct, L"Kestrane"},
    {res::kIdsAboutText1,
     L"Kestrane shows what is on the air in the unlicensed bands: spectrum, devices, channels and "
     L"interference, live from a sensor or from a capture file."},
    {res::kIdsAboutText2, L"Logs are kept in the logs folder of the console's data folder."},
    {res::kIdsAboutText3, L"Support mode: hold Shift while opening this box to see this paragraph."},
    {res::kIdsUsage, L"Usage: " KESTRANE_USAGE_LINE L"\n" KESTRANE_USAGE_OPTIONS},
    {res::kIdsCaptureFileMissing, L"The capture file %ls cannot be opened: it does not exist or is not a file."},
    {res::kIdsDisplayNeeded,
     L"Kestrane needs a graphical display: start it in a desktop session (DISPLAY or WAYLAND_DISPLAY names "
     L"the display)."},
    {res::kIdsUsageDebug,
     L"Usage (debug mode): " KESTRANE_USAGE_LINE L"\n" KESTRANE_USAGE_OPTIONS
     L"  -m, -s       accepted for compatibility; they change nothing\n"},

    // Main frame and dialogs.
#include "FrameStringsENU.inc"

    // Settings file.
    {res::kIdsDefaultDateFormat, L"%Y-%m-%d %H:%M:%S"},
    {res::kIdsDefaultSettingsMissing,
     L"The default settings file (Predefined/DefaultSettings.xml beside the program) is missing, so the "
     L"console cannot start. Reinstall the console to restore it."},
    {res::kIdsSettingsFolderFailed,
     L"The folder for your settings (LocalSettings in the console's data folder) could not be created. "
     L"Check that the folder is writable; your settings cannot be loaded or saved until it is."},
    {res::kIdsSettingsFileUnreadable,
     L"Your settings file could not be read, so the console starts with the default settings. The "
     L"unreadable file was kept as %ls."},

    // Band and channel catalogue.
    {res::kIdsDefinitionsUnreadable,
     L"The band and channel definitions (rfdefinitions/Definitions.bbc.all beside the program) could not be "
     L"read, so no band can be monitored. Reinstall the console to restore the file."},
    {res::kIdsBandRangeName, L"%.3f - %.3f GHz"},

    // Alert messages.
    {res::kIdsAlertTotalDutyCycle, L"The channel is busy %d%% of the time or more."},
    {res::kIdsAlertBssPower, L"The strongest trusted access point is at or below %d dBm."},
    {res::kIdsAlertInterfererPower, L"Interference is at or above %d dBm."},
    {res::kIdsAlertSnr, L"The signal-to-noise ratio is at or below %d dB."},
    {res::kIdsAlertTrustedApCount, L"%d or more trusted access points share the channel."},
    {res::kIdsAlertKnownApCount, L"%d or more known access points are on the channel."},
    {res::kIdsAlertUnknownApCount, L"%d or more unknown access points are on the channel."},
    {res::kIdsAlertInterfererCount, L"%d or more interferers are on the channel."},
    {res::kIdsAlertAdHocCount, L"%d or more ad-hoc networks are on the channel."},
    {res::kIdsAlertAirQuality, L"Air quality is at or below %d."},

    // Value formats.
    {res::kIdsTraceCaption1, L"Trace 1"},
    {res::kIdsTraceCaption2, L"Trace 2"},
    {res::kIdsTraceCaption3, L"Trace 3"},
    {res::kIdsTraceCaption4, L"Trace 4"},
    {res::kIdsTraceCaptionOther, L"Trace"},
    {res::kIdsValueType4, L"%d dBm"},
    {res::kIdsValueType5, L"%d dB/div"},
    {res::kIdsValueType6, L"%d%%"},
    {res::kIdsValueType7, L"%d%%/div"},
    {res::kIdsValueType11, L"%d dBm"},
    {res::kIdsDurationMicroseconds, L"%lld \u00b5s"},
    {res::kIdsDurationMilliseconds, L"%.3f ms"},
    {res::kIdsDurationSeconds, L"%.3f s"},
    {res::kIdsChartAxisValue, L"%.1f"},
    {440, L"%.3f GHz"},
    {441, L"%.2f MHz"},
    {442, L"%.3f MHz"},
    {443, L"%.3f MHz"},
    {444, L"%.3f kHz"},
    {445, L"%.3f kHz"},
    {446, L"%.3f kHz"},
    {447, L"%.0f Hz"},
    {448, L"%.1f Hz"},
    {449, L"%.1f Hz"},
    {res::kIdsCountMany, L"%lld devices"},
    {res::kIdsCountOne, L"%lld device"},
    {res::kIdsLegendValue, L"%d s"},
    {res::kIdsDutyCycleAxisValue, L"%.0f%%"},

    // Spectrum plots.
    {plots::ids::kTraceOff, L"Off"},
    {plots::ids::kOn, L"On"},
    {plots::ids::kAutoButton, L"Auto"},
    {plots::ids::kScaleCategory, L"Scale"},
    {plots::ids::kCentreItem, L"Center"},
    {plots::ids::kSpanItem, L"Span"},
    {plots::ids::kRefLevelItem, L"Reference level"},
    {plots::ids::kVScaleItem, L"dB per division"},
    {plots::ids::kFrequencyCategory, L"Frequency"},
    {plots::ids::kMarkersCategory, L"Markers"},
    {plots::ids::kMarkerRelativeItem, L"Offset"},
    {plots::ids::kMarkerTypeItem, L"Marker type"},
    {plots::ids::kMarkerAbsolute, L"Absolute"},
    {plots::ids::kMarkerRelative, L"Relative"},
    {plots::ids::kMarkerPositionItem, L"Position"},
    {plots::ids::kRtLive, L"Live"},
    {plots::ids::kRtMaxHold, L"Max hold"},
    {plots::ids::kRtAverage, L"Average"},
    {plots::ids::kFftDcTitle, L"FFT Duty Cycle"},
    {plots::ids::kRtTitle, L"Real-Time FFT"},
    {plots::ids::kStatusShown, L"%ls"},
    {plots::ids::kStartText, L"Start %ls"},
    {plots::ids::kStopText, L"Stop %ls"},
    {plots::ids::kStatusRefusedPlayback, L"%ls: not in this capture"},
    {plots::ids::kPvfLive, L"Live"},
    {plots::ids::kPvfAverage, L"Average"},
    {plots::ids::kPvfTitle, L"Power vs Frequency"},
    {plots::ids::kTriggerNone, L"Free run"},
    {plots::ids::kTriggerContinuous, L"Continuous trigger"},
    {plots::ids::kTriggerRearm, L"Re-arm"},
    {plots::ids::kTriggerArmed, L"Armed"},
    {plots::ids::kTriggerSingle, L"Single trigger"},
    {plots::ids::kCentreCaption, L"Center:"},
    {plots::ids::kRbwCaption, L"RBW:"},
    {plots::ids::kSpanCaption, L"Span:"},
    {plots::ids::kScaleCaption, L"Scale:"},
    {plots::ids::kNone, L"None"},
    {plots::ids::kMarker1Caption, L"Marker"},
    {plots::ids::kMarker2Caption, L"Delta"},
    {plots::ids::kDeltaLevel, L"%ls dB"},
    {plots::ids::kDeltaX, L"%ls"},
    {plots::ids::kMarkerX, L"%ls"},
    {plots::ids::kMarkerLevel, L"%ls dBm"},
    {plots::ids::kStatusWaiting, L"%ls: waiting for data"},
    {plots::ids::kStatus4, L"%ls: stopped"},
    {plots::ids::kStatus5, L"%ls: stopped"},
    {plots::ids::kStatus6, L"%ls: stopped"},
    {plots::ids::kStatus7, L"%ls: stopped"},
    {plots::ids::kStatus8, L"%ls: stopped"},
    {plots::ids::kStatusOpen, L"%ls: waiting for a sweep"},
    {plots::ids::kStatusSingle, L"%ls: triggered"},
    {plots::ids::kTriggerLine, L"Trigger %ls"},
    {plots::ids::kPvfMaxHold, L"Max hold"},
    {plots::ids::kStreamLost, L"The plot's data stream was lost. Turn the trace on again to restart it."},
    {plots::ids::kStreamEnded, L"The plot's data stream ended. Turn the trace on again to restart it."},
    {plots::ids::kRtMaxRecent, L"Max of last 5"},
    {plots::ids::kDeltaLabel, L"\u0394"},
    {plots::ids::kPaused, L"Paused"},
    {plots::ids::kPvfStreamLimit,
     L"No more than three power-vs-frequency traces can run at once. Turn another trace off first."},
    {plots::ids::kNotMonitoredChannel, L"%ls (not monitored)"},
    {plots::ids::kMenuChannelInList, L"Show %ls in the Channels view"},
    {plots::ids::kMenuChannelDevices, L"Show the devices on %ls"},
    {plots::ids::kMenuExportGraph, L"Export as text..."},
    {plots::ids::kMenuReplayFrom, L"Replay from "},
    {plots::ids::kValueUnit, L"(dBm)"},
    {plots::ids::kPercentUnit, L"(%%)"},
    {plots::ids::kFrequencyHeader, L"Frequency (MHz)"},
    {plots::ids::kRowLabel, L"%d:"},
    {plots::ids::kTriggerCaption, L"Trigger level"},
    {plots::ids::kChannelPowerHeader, L"Channel power"},
    {plots::ids::kChannelTip, L"%ls at %ls%ls\n"},

    // Views.
    {views::ids::kAdjustNotice,
     L"Some graphs were moved into the monitored bands, or show a band that is not monitored now."},
    {views::ids::kNineGraphs, L"A view holds at most nine graphs."},
    {views::ids::kSavePrompt, L"The graphs of this view have changed. Save the view?"},
    {views::ids::kMaximizeItem, L"Maximize"},
    {views::ids::kRestoreItem, L"Restore"},
    {views::ids::kMaximizeOnlyGraph, L"The view's only graph already fills it."},
    {views::ids::kSpecDutyCycle, L"Duty cycle"},
    {views::ids::kSpecTitle, L"Swept Spectrogram"},
    {views::ids::kSpecScaleCaption, L"Update:"},
    {views::ids::kSpecScaleText, L"%d s per row"},
    {views::ids::kPvtLimit, L"Only one power-vs-time plot can run at once. Close the open one first."},
    {views::ids::kMaximizeAll, L"Select fewer graphs than the view holds to maximize them."},
    {views::ids::kMaximizeTooMany, L"At most four graphs can be maximized together."},
    {views::ids::kHintSeveral, L"Several graphs are selected. Select one graph to see its settings."},
    {views::ids::kHintNoneSelected, L"Select a graph to see its settings."},
    {views::ids::kHintNoGraphs, L"Add a graph to the view from the View menu."},
    {views::ids::kOtherBandType, L"These graphs were copied for the other band type and cannot be pasted here."},
    {views::ids::kAgeWord, L"Sweep"},
    {views::ids::kTopLevelCaption, L"Top level"},
    {views::ids::kBottomLevelCaption, L"Bottom level"},
    {views::ids::kViewHint, L"This view has no graphs. Add graphs from the View menu, or open a saved view."},
    {views::ids::kViewFileUnreadable, L"The view file %ls could not be read: %ls"},
    {views::ids::kReasonNotXml, L"it is not a readable XML file."},
    {views::ids::kReasonNoGraphList, L"it holds no list of graphs."},
    {views::ids::kReasonTooLarge, L"it is larger than a view file can be."},
    {views::ids::kReasonMissing, L"the file does not exist or cannot be opened."},
    {views::ids::kViewFileNotSaved, L"The view could not be saved to %ls. Check the folder and try again."},
    {views::ids::kMenuAddGraph, L"Add graph"},
    {views::ids::kMenuPaste, L"Paste graphs"},
    {views::ids::kMenuSelectAll, L"Select all graphs"},
    {views::ids::kMenuOpen, L"Open view..."},
    {views::ids::kMenuSave, L"Save view as..."},
    {views::ids::kMenuNew, L"New view"},
    {views::ids::kMenuHelp, L"Help"},
    {views::ids::kOpenViewTitle, L"Open View"},
    {views::ids::kSaveViewTitle, L"Save View"},
    {views::ids::kDefaultViewSuffix, L" (default view: %ls)"},
    {views::ids::kViewFileFilter, L"Spectrum views (*.svc);;All files (*)"},
    {views::ids::kDefaultViewBox, L"Open this view when the console starts"},

    // Capture-file property page (the time spans and sizes are the capture dialogs').
    {lantrove::ids::kTimeFormat, L"%Y-%m-%d %H:%M:%S"},
    {lantrove::ids::kNoConsoleVersion, L"Unknown"},
    {lantrove::ids::kBandKHz, L"%d - %d kHz"},
    {lantrove::ids::kBandMHz, L"%d - %d MHz"},
    {lantrove::ids::kBandGHz, L"%g - %g GHz"},
    {lantrove::ids::kPageTitle, L"Capture"},
    {lantrove::ids::kDialogCaption, L"Capture File Properties"},
    {lantrove::ids::kLabelFileName, L"File name:"},
    {lantrove::ids::kLabelTimeZone, L"Time zone:"},
    {lantrove::ids::kLabelStart, L"Start:"},
    {lantrove::ids::kLabelEnd, L"End:"},
    {lantrove::ids::kLabelDuration, L"Duration:"},
    {lantrove::ids::kLabelSize, L"Size:"},
    {lantrove::ids::kLabelConsoleVersion, L"Console version:"},
    {lantrove::ids::kLabelFileVersion, L"File version:"},
    {lantrove::ids::kLabelSensorSerial, L"Sensor serial:"},
    {lantrove::ids::kLabelBands, L"Bands:"},

    // Controls.
    {res::kIdsMarkerToolHighestPeak, L"Marker to the highest peak"},
    {res::kIdsMarkerToolHigherPeak, L"Marker to the next higher peak"},
    {res::kIdsMarkerToolLowerPeak, L"Marker to the next lower peak"},
    {res::kIdsMarkerToolLeftPeak, L"Marker to the next peak on the left"},
    {res::kIdsMarkerToolRightPeak, L"Marker to the next peak on the right"},
    {res::kIdsShortcutTargetMissing,
     L"The file this shortcut points to cannot be opened. It may have been moved, renamed or deleted."},
};

} // namespace

// Has to follow the table, which sits in an unnamed namespace and so cannot be named from another
// source file. No count is given here: a new text needs only its row above, with an id from one of
// the included headers.
KESTRANE_RESOURCE_STRINGS(kStrings)
