/*
 * Turns a parsed capture into text for a terminal. describe walks the parsed fields from top to
 * bottom, building one string, and asks streamKind to name each entry of the stream index; refusal
 * covers the other outcome, when parsing gave no usable capture. Client, zone and view-file names
 * pass through shown, so control characters stored in a capture do not reach the terminal.
 */
#include "serverLib/Orvex/libsrc/capture/tools/CaptureReport.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "common/TextCodec.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

std::string timeText(uint32_t t)
{
    const std::time_t v = t;
    std::tm tm{};
    char text[32] = "?";
    // If the conversion fails, text keeps its initial "?", so the report still has something to
    // print.
    if (gmtime_r(&v, &tm))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// Text from the file, printable ASCII only.
std::string shown(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c >= 0x20 && c < 0x7F ? c : '?';
    return out;
}

std::string shown(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

// An absent name gives (none), while a name that is present but empty gives a pair of quotes.
std::string zoneName(const std::optional<std::string>& name) { return name ? "\"" + shown(*name) + "\"" : "(none)"; }

} // namespace

// The fixed ids are compared whole, before the id is taken apart. Any other id is read as fields:
// kind in the low byte, band in the next, sub-type in the upper 16 bits. So 0x00010302 has kind 2,
// band 3 and sub-type 1, and reads "hardware FFT, band 3, sub-type 1".
std::string CaptureReport::streamKind(uint32_t id)
{
    char text[80];
    if (id == capture::kDeviceStatsCacheId)
        return "device-statistics cache";
    if (id == capture::kChannelSummaryCacheId)
        return "channel-summary cache";
    if (id == capture::kInterfererStreamId)
        return "interferers";
    if (id == capture::kWifiStreamId)
        return "Wi-Fi networks";
    const unsigned band = (id >> 8) & 0xFF;
    if ((id & 0xFF) == 2) {
        std::snprintf(text, sizeof text, "hardware FFT, band %u, sub-type %u", band, id >> 16);
        return text;
    }
    // Kind 5 is named only for sub-types 0 and 1, unlike kind 2, which takes any; 0x00020305 falls
    // through to "unknown".
    if ((id & 0xFF) == 5 && (id >> 16) == 0) {
        std::snprintf(text, sizeof text, "air quality, band %u", band);
        return text;
    }
    if ((id & 0xFF) == 5 && (id >> 16) == 1) {
        std::snprintf(text, sizeof text, "air-quality aggregates, band %u", band);
        return text;
    }
    return "unknown";
}

std::string CaptureReport::describe(const PlaybackData& c)
{
    std::ostringstream out;
    char line[160];
    out << "capture: " << common::TextCodec::toUtf8(c.capturePath) << "\n";
    out << "version: " << c.major << "." << c.minor << "\n";
    out << "size: " << c.fileLength << " bytes (" << c.sizeKB << " KB)\n";
    // Four 16-bit parts, highest first: 0x0001000200030004 prints as 1.2.3.4. The cast keeps the
    // low 32 bits of the shifted value, and the mask then drops the neighbouring part.
    std::snprintf(line, sizeof line, "console version: %u.%u.%u.%u\n", static_cast<unsigned>(c.consoleVersion >> 48),
                  static_cast<unsigned>(c.consoleVersion >> 32) & 0xFFFF,
                  static_cast<unsigned>(c.consoleVersion >> 16) & 0xFFFF,
                  static_cast<unsigned>(c.consoleVersion) & 0xFFFF);
    out << line;
    // The offset alone does not decide: -1 together with either name is printed as a real zone.
    if (c.timezone == -1 && !c.standardName && !c.daylightName)
        out << "time zone: (not recorded)\n";
    else
        out << "time zone: " << c.timezone << " s west of UTC, daylight " << c.daylight << ", bias " << c.dstbias
            << " s, names " << zoneName(c.standardName) << " / " << zoneName(c.daylightName) << "\n";
    // Only bit 0 counts, so mode 3 is a master and mode 2 a slave.
    out << "sensor session: " << ((c.sensorMode & 1) ? "master" : "slave") << "\n";
    out << "clients: " << c.clients.size() << "\n";
    // The bounds of 16 and 34 characters end the read when a field is filled to its end and has no
    // terminator.
    for (const NsiClient& k : c.clients)
        out << "  " << shown(std::wstring(k.address, wcsnlen(k.address, 16))) << ":" << k.port
            << (k.isMaster ? " master" : "") << " \"" << shown(std::wstring(k.name, wcsnlen(k.name, 34))) << "\"\n";
    auto bands = [&](const char* title, const std::vector<std::unique_ptr<PlaybackRadioBand>>& list) {
        out << title << ": " << list.size() << "\n";
        for (const auto& b : list)
            out << "  " << b->leftKHz << "-" << b->rightKHz << " kHz\n";
    };
    bands("radio bands", c.radioBands);
    // Without master bands the section is left out altogether; a list that is present but empty
    // still prints a count of 0.
    if (c.masterBands)
        bands("master bands", *c.masterBands);
    out << "monitored bands: " << c.monitoredBands.size() << "\n";
    for (const auto& m : c.monitoredBands) {
        out << "  " << m->getLeftBandEdgeKHz() << "-" << m->getRightBandEdgeKHz() << " kHz, " << m->getNumPoints()
            << " points, ";
        // The radio band is found by identity, not by frequency: the pointer must be the very
        // object held in radioBands. The number printed is its position in the list above, counted
        // from 0.
        int bound = -1;
        for (size_t i = 0; i < c.radioBands.size(); ++i)
            if (m->getRadioBand() == c.radioBands[i].get())
                bound = static_cast<int>(i);
        if (bound < 0)
            out << "no radio band\n";
        else
            out << "radio band " << bound << "\n";
    }
    out << "spectrum-view files: " << c.configFiles.size() << "\n";
    for (const auto& f : c.configFiles)
        out << "  " << shown(f.filename().string()) << "\n";
    out << "init time: " << timeText(c.initTime) << "\n";
    out << "start time: " << timeText(c.startTime) << "\n";
    out << "end time: " << timeText(c.endTime) << "\n";
    out << "streams: " << c.streamIndex.size() << "\n";
    for (const auto& [id, e] : c.streamIndex) {
        // The longest line, with a 38-character kind and every number at full width, is 144
        // characters, so it fits in the buffer with its newline. A longer kind text needs a larger
        // buffer, or snprintf cuts the newline off.
        std::snprintf(line, sizeof line, "  0x%08x %s: init %u bytes at %lld, %u messages at %lld\n", id,
                      streamKind(id).c_str(), e.initLength, static_cast<long long>(e.initOffset), e.messageCount,
                      static_cast<long long>(e.messagesOffset));
        out << line;
    }
    return out.str();
}

// Takes the parsed object as well as the status, because the path and, for a capture that is too
// new, the version come from it. A status without a case of its own gets the general message.
std::string CaptureReport::refusal(qeb::OpenStatus status, const PlaybackData& c)
{
    const std::string path = common::TextCodec::toUtf8(c.capturePath);
    switch (status) {
    case capture::OPEN_FILE_NOT_FOUND:
        return path + ": no such file";
    case capture::OPEN_FILE_BUSY:
        return path + ": the file is being recorded; try again when the recording has stopped";
    case capture::OPEN_FILE_NOT_CAPTURE:
        return path + ": not a capture file";
    case capture::OPEN_FILE_TOO_NEW:
        return path + ": capture version " + std::to_string(c.major) + "." + std::to_string(c.minor) +
               " is newer than this program reads (1.22)";
    case capture::OPEN_FILE_CORRUPTED:
        return path + ": the capture is damaged or its recording never stopped";
    default:
        return path + ": cannot open the file";
    }
}
