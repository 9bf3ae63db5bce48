/*
 * Builds the texts of a capture file's information page from its parsed header. One
 * fillCaptureInfoPage overload parses the file and passes the header and status to the other,
 * which fills as many fields as the status allows. The helpers turn seconds, kilobytes and band
 * edges into text with patterns from the language module, choosing a unit by magnitude. A string
 * missing from the module leaves its text empty instead of failing.
 */
#include "lantrove/CaptureInfoPage.h"

#include "lantrove/LantroveIds.h"
#include "lantrove/RecordingZone.h"
#include "platform/resources/ResourceModule.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/streams/info/SerialNumberText.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace {

// Start and end times have at most this many characters.
constexpr std::size_t kTimeChars = 128;

std::wstring text(const platform::ResourceModule& strings, std::uint32_t id)
{
    return strings.string(id).value_or(std::wstring());
}

// A string of the language module used as a printf format (glibc's wide conventions).
std::wstring formatted(const platform::ResourceModule& strings, std::uint32_t id, ...)
{
    // The string's conversions must match the arguments in type and order, since nothing checks
    // them at run time: the size and GHz texts receive doubles, the kHz and MHz texts ints.
    const std::wstring format = text(strings, id);
    if (format.empty())
        return {};
    std::vector<wchar_t> out(256);
    // vswprintf returns a negative value both when the buffer is too small and when a conversion
    // fails, without giving the length it needs. The buffer therefore grows from 256 to 65536 in
    // steps of four, and the cap ends the loop for a format that can never succeed. The argument
    // list is started afresh for each try because a try uses it up.
    for (;;) {
        std::va_list args;
        va_start(args, id);
        const int n = std::vswprintf(out.data(), out.size(), format.c_str(), args);
        va_end(args);
        if (n >= 0)
            return std::wstring(out.data(), static_cast<std::size_t>(n));
        if (out.size() >= 65536)
            return {};
        out.resize(out.size() * 4);
    }
}

// A time-span pattern: %D days, %H, %M, %S two digits within the day, hour and minute, %% a
// percent sign. A negative span (an end before the start) is shown as it is, with its sign.
std::wstring span(const std::wstring& pattern, std::int64_t seconds)
{
    std::wstring out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign at the very end has no letter after it and is copied as it is.
        if (pattern[i] != L'%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        wchar_t number[32];
        // 93784 seconds give 1 for %D, 02 for %H, 03 for %M and 04 for %S. Division truncates
        // toward zero, so -61 gives -1 for both %M and %S. An unknown letter is kept along with
        // its percent sign.
        switch (pattern[++i]) {
        case L'D': std::swprintf(number, 32, L"%lld", static_cast<long long>(seconds / 86400)); break;
        case L'H': std::swprintf(number, 32, L"%02d", static_cast<int>(seconds / 3600 % 24)); break;
        case L'M': std::swprintf(number, 32, L"%02d", static_cast<int>(seconds / 60 % 60)); break;
        case L'S': std::swprintf(number, 32, L"%02d", static_cast<int>(seconds % 60)); break;
        case L'%': std::wcscpy(number, L"%"); break;
        default: number[0] = L'%'; number[1] = pattern[i]; number[2] = 0; break;
        }
        out += number;
    }
    return out;
}

std::wstring duration(const platform::ResourceModule& strings, std::int64_t seconds)
{
    // The limits are inclusive: 59 uses the seconds pattern, 60 the minutes pattern and 86400 the
    // days pattern. A negative span stays with the seconds pattern.
    std::uint32_t id = lantrove::ids::kSpanSeconds;
    if (seconds >= 86400)
        id = lantrove::ids::kSpanDays;
    else if (seconds >= 3600)
        id = lantrove::ids::kSpanHours;
    else if (seconds >= 60)
        id = lantrove::ids::kSpanMinutes;
    return span(text(strings, id), seconds);
}

std::wstring size(const platform::ResourceModule& strings, std::uint32_t kilobytes)
{
    const double kb = kilobytes;
    // The comparisons are strict, so exactly 1024 KB is still shown in KB and exactly 1048576 KB
    // as 1024 MB.
    if (kilobytes > 1048576u)
        return formatted(strings, lantrove::ids::kSizeGB, kb / 1048576.0);
    if (kilobytes > 1024u)
        return formatted(strings, lantrove::ids::kSizeMB, kb / 1024.0);
    return formatted(strings, lantrove::ids::kSizeKB, kb);
}

std::wstring band(const platform::ResourceModule& strings, std::uint32_t left, std::uint32_t right)
{
    // The right edge picks the unit for both edges. MHz values are cut to whole numbers, so 902000
    // to 928000 gives 902 and 928, while 2400000 to 2483500 is passed on as 2.4 and 2.4835 GHz.
    if (right <= 999)
        return formatted(strings, lantrove::ids::kBandKHz, static_cast<int>(left), static_cast<int>(right));
    if (right <= 999999)
        return formatted(strings, lantrove::ids::kBandMHz, static_cast<int>(left / 1000), static_cast<int>(right / 1000));
    return formatted(strings, lantrove::ids::kBandGHz, left * 0.000001, right * 0.000001);
}

std::wstring fileNameOf(const std::wstring& path)
{
    // A path without a slash is already a file name and is returned whole.
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

const std::array<CaptureInfoPage::Field, 10>& CaptureInfoPage::fields()
{
    namespace ids = lantrove::ids;
    // Each row ties a control and its label to the page member that holds the text. The array size
    // must match the rows: more rows than that don't compile, and fewer leave blank entries at the
    // end.
    static const std::array<Field, 10> list = {{
        {ids::kCtlFileName, ids::kLabelFileName, &CaptureInfoPage::fileName},
        {ids::kCtlTimeZone, ids::kLabelTimeZone, &CaptureInfoPage::timeZone},
        {ids::kCtlStart, ids::kLabelStart, &CaptureInfoPage::startTime},
        {ids::kCtlEnd, ids::kLabelEnd, &CaptureInfoPage::endTime},
        {ids::kCtlDuration, ids::kLabelDuration, &CaptureInfoPage::duration},
        {ids::kCtlSize, ids::kLabelSize, &CaptureInfoPage::size},
        {ids::kCtlConsoleVersion, ids::kLabelConsoleVersion, &CaptureInfoPage::consoleVersion},
        {ids::kCtlFileVersion, ids::kLabelFileVersion, &CaptureInfoPage::fileVersion},
        {ids::kCtlSensorSerial, ids::kLabelSensorSerial, &CaptureInfoPage::sensorSerial},
        {ids::kCtlBands, ids::kLabelBands, &CaptureInfoPage::bands},
    }};
    return list;
}

CaptureInfoPage fillCaptureInfoPage(const std::wstring& capturePath, const platform::ResourceModule& strings)
{
    PlaybackData header(capturePath);
    // Must run before the header is used, as it supplies the status that decides how much of the
    // page is filled.
    const int status = header.parseHeader();
    return fillCaptureInfoPage(header, status, strings);
}

CaptureInfoPage fillCaptureInfoPage(const PlaybackData& h, int status, const platform::ResourceModule& strings)
{
    CaptureInfoPage page;
    // Set before the status check, so a file that can't be opened still shows its name.
    page.fileName = fileNameOf(h.capturePath);
    if (status != qeb::OPEN_OK && status != capture::OPEN_FILE_TOO_NEW)
        return page;

    // Three 16-bit parts are packed from the top down: 0x0003000200010000 gives 3.2.1. The lowest
    // 16 bits aren't shown, and zero as a whole selects the text for no version.
    const std::uint64_t v = h.consoleVersion;
    wchar_t version[32];
    if (v == 0) {
        page.consoleVersion = text(strings, lantrove::ids::kNoConsoleVersion);
    } else {
        std::swprintf(version, 32, L"%d.%d.%d", static_cast<int>(v >> 48), static_cast<int>((v >> 32) & 0xFFFF),
                      static_cast<int>((v >> 16) & 0xFFFF));
        page.consoleVersion = version;
    }
    std::swprintf(version, 32, L"%d.%d", static_cast<int>(h.major), static_cast<int>(h.minor));
    page.fileVersion = version;
    // A file that is too new stops here with its name and both versions filled and the other
    // fields empty.
    if (status != qeb::OPEN_OK)
        return page;

    // Times are shown in the zone stored in the capture, not in the zone of the machine that
    // displays them.
    const RecordingZone zone(h.timezone, h.daylight, h.standardName, h.daylightName);
    page.timeZone = zone.name(h.startTime);
    const std::wstring timeFormat = text(strings, lantrove::ids::kTimeFormat);
    page.startTime = zone.format(h.startTime, timeFormat, kTimeChars);
    page.endTime = zone.format(h.endTime, timeFormat, kTimeChars);
    // Both times are made signed before the subtraction, so an end before the start gives a
    // negative span instead of wrapping around.
    page.duration = duration(strings, static_cast<std::int64_t>(h.endTime) - static_cast<std::int64_t>(h.startTime));
    page.size = size(strings, h.sizeKB);
    const std::string serial = SerialNumberText::format(h.sensorStatus.mac);
    // Copies at most 99 characters. The unsigned step keeps a byte above 0x7F from becoming a
    // negative or huge wide character.
    for (std::size_t i = 0; i < serial.size() && i < 99; ++i)
        page.sensorSerial += static_cast<wchar_t>(static_cast<unsigned char>(serial[i]));
    for (const auto& b : h.monitoredBands) {
        // The line break goes before every band but the first, so the text has no empty last line.
        if (!page.bands.empty())
            page.bands += L'\n';
        page.bands += band(strings, b->getLeftBandEdgeKHz(), b->getRightBandEdgeKHz());
    }
    return page;
}
