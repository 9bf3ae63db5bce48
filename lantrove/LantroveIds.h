#pragma once

#include <cstdint>

// What the capture-file property page reads from the console's language module: its format and
// label strings, and the control ids its texts are known by.
namespace lantrove::ids {

// Formats.
constexpr std::uint32_t kTimeFormat = 523;        // strftime codes, start and end time
constexpr std::uint32_t kSpanDays = 529;          // time-span patterns: %D %H %M %S %%
constexpr std::uint32_t kSpanHours = 553;
constexpr std::uint32_t kSpanMinutes = 554;
constexpr std::uint32_t kSpanSeconds = 555;
constexpr std::uint32_t kSizeKB = 556;            // %f
constexpr std::uint32_t kSizeMB = 557;            // %f
constexpr std::uint32_t kSizeGB = 558;            // %f
constexpr std::uint32_t kNoConsoleVersion = 623;
constexpr std::uint32_t kBandKHz = 2041;          // %d, %d: edges in kHz
constexpr std::uint32_t kBandMHz = 2042;          // %d, %d: edges in whole MHz
constexpr std::uint32_t kBandGHz = 2043;          // %f, %f: edges in GHz

// The page's title (the file managers' tab or section), the console dialog's caption and the
// labels beside the texts.
constexpr std::uint32_t kPageTitle = 6940;
constexpr std::uint32_t kDialogCaption = 6941;
constexpr std::uint32_t kLabelFileName = 6942;
constexpr std::uint32_t kLabelTimeZone = 6943;
constexpr std::uint32_t kLabelStart = 6944;
constexpr std::uint32_t kLabelEnd = 6945;
constexpr std::uint32_t kLabelDuration = 6946;
constexpr std::uint32_t kLabelSize = 6947;
constexpr std::uint32_t kLabelConsoleVersion = 6948;
constexpr std::uint32_t kLabelFileVersion = 6949;
constexpr std::uint32_t kLabelSensorSerial = 6950;
constexpr std::uint32_t kLabelBands = 6951;

// Controls of the page and the dialog.
constexpr std::uint32_t kCtlFileName = 1225;
constexpr std::uint32_t kCtlTimeZone = 1228;
constexpr std::uint32_t kCtlStart = 1221;
constexpr std::uint32_t kCtlEnd = 1222;
constexpr std::uint32_t kCtlDuration = 1223;
constexpr std::uint32_t kCtlSize = 1224;
constexpr std::uint32_t kCtlConsoleVersion = 1227;
constexpr std::uint32_t kCtlFileVersion = 1226;
constexpr std::uint32_t kCtlSensorSerial = 1057;
constexpr std::uint32_t kCtlBands = 1199;

} // namespace lantrove::ids
