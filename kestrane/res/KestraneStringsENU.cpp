// The console's English texts: KestraneENU.so.
#include "kestrane/src/core/ResourceIds.h"
#include "platform/resources/ResourceTable.h"

namespace {

using platform::ResourceString;

#define KESTRANE_USAGE_LINE L"kestrane [-d address [-r radio] [-k key]] [-m] [-s] [capture file]\n"
#define KESTRANE_USAGE_OPTIONS                                                                      \
    L"  -d address   connect to the networked sensor at this IPv4 address (a.b.c.d)\n"                \
    L"  -r radio     radio of the networked sensor: 0 or 1\n"                                         \
    L"  -k key       the networked sensor's key. Other users of this computer can read a\n"           \
    L"               program's command line while it runs: keep the key in the settings\n"           \
    L"               (leave -k out) or give \"-k -\" to read it from standard input.\n"              \
    L"  -h, -?, -help  show this text\n"                                                              \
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
    {res::kIdsUsageDebug,
     L"Usage (debug mode): " KESTRANE_USAGE_LINE L"\n" KESTRANE_USAGE_OPTIONS
     L"  -m, -s       accepted for compatibility; they change nothing\n"},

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
    {res::kIdsLegendValue, L"%d"},
    {res::kIdsDutyCycleAxisValue, L"%.0f%%"},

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

KESTRANE_RESOURCE_STRINGS(kStrings)
