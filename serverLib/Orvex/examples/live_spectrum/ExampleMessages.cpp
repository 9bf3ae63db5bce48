/*
 * Turns status and event codes into sentences for the console. Each failure method picks a phrase
 * by code, and the ones about the sensor, the scene or the library pass it through withLogs, which
 * adds the log folder. A refused recording gets the bare phrase, since that method is static and
 * has no folder to name. A bad scene takes two steps: readSceneReport fetches the daemon's line,
 * and the caller hands it to sceneFailure when it is not empty. The only state is the folder path
 * set at construction.
 */
#include "serverLib/Orvex/examples/live_spectrum/ExampleMessages.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"

#include "serverLib/Qeb/QebTypes.h"

#include <cstdio>
#include <fstream>

namespace {

// The library's own "already started" answer (not a sensor-link status).
constexpr int kStartedAlready = 32;

std::string escaped(const std::string& text)
{
    // The report comes from a file: nothing in it may steer the terminal.
    std::string out;
    // Reading bytes as unsigned keeps those from 0x80 up positive, so they miss the control range
    // and UTF-8 text passes through unchanged.
    for (unsigned char c : text) {
        // Only the first line is kept, so a report cannot add lines of its own to the message.
        if (c == '\n' || c == '\r')
            break;
        // Control bytes become visible text: an escape byte, 0x1B, comes out as the four
        // characters \x1b, from hex[1] and hex[11].
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

std::string ExampleMessages::withLogs(const std::string& text) const
{
    return text + "\n  logs (library and daemon, crash files too): " + logFolder_;
}

std::string ExampleMessages::recordRefusal(int status)
{
    switch (status) {
    case capture::RECORD_FILE_BUSY:
        return "another program is recording to that file";
    case capture::RECORD_OPEN_FAILED:
        return "the file cannot be created there (check the folder's permissions)";
    case capture::RECORD_NO_DISK_SPACE:
        return "the disk has less than 10 MiB free";
    case capture::RECORD_NO_SETTINGS:
        return "the settings file to embed could not be read";
    case capture::RECORD_WRITE_FAILED:
        return "the file's header could not be written (a full disk or a file-size limit)";
    case capture::RECORD_NO_WIFI_NICS:
        return "the sensor reported no Wi-Fi interfaces";
    // A status without a phrase of its own still reaches the user as its number.
    default:
        return "status " + std::to_string(status);
    }
}

std::string ExampleMessages::startFailure(int status) const
{
    std::string what;
    switch (status) {
    case qeb::OPEN_LOCAL_IN_USE:
        what = "the local sensor is in use: another program on this machine has it open, or a sensor daemon "
               "(tarnwick2) left behind by one holds its port 37540. Close that program, or find the daemon with "
               "'ss -ltnp sport = :37540' and end it";
        break;
    case qeb::OPEN_DAEMON_NOT_STARTED:
        what = "the sensor daemon (tarnwick2) did not start, or ended during its start-up; its log says why";
        break;
    case qeb::OPEN_STARTUP_FAILED:
        what = "no usable sensor card was found, or the sensor did not finish its start-up";
        break;
    case qeb::OPEN_OLD_CHIP:
        what = "the sensor card is of an older generation this software does not support";
        break;
    case qeb::OPEN_CLOSED_FOR_GOOD:
        what = "the sensor connection was closed and cannot be opened again; start the program again";
        break;
    // These four share one text because the user's situation is the same in each; the number added
    // at the end still tells them apart.
    case qeb::OPEN_CONNECT_FAILED:
    case qeb::OPEN_SEND_FAILED:
    case qeb::OPEN_NO_CONNRSP:
    case qeb::OPEN_MALFORMED_CONNRSP:
        what = "the sensor daemon could not be reached or did not answer; it may have ended";
        break;
    case qeb::OPEN_SESSION_LIMIT:
        what = "the sensor already serves as many programs as it can";
        break;
    case qeb::OPEN_BAD_SIGNATURE:
        what = "the sensor refused the key (wrong sensor key)";
        break;
    // This value comes from the library and not from the link's own list, so it must stay
    // different from every qeb constant above, or the switch will not compile.
    case kStartedAlready:
        what = "the sensor is already open in this program";
        break;
    default:
        what = "the sensor could not be opened";
        break;
    }
    // The number is added even when the phrase is specific, so the exact status can be matched
    // with the logs.
    return withLogs("the local sensor did not start: " + what + " (status " + std::to_string(status) + ")");
}

std::string ExampleMessages::libraryFailure(uint32_t code) const
{
    std::string what;
    switch (code) {
    case qeb::EventCode::fatal:
        what = "the connection to the sensor failed: the daemon ended, stopped answering or sent bad data";
        break;
    case qeb::EventCode::possibleEsd:
        what = "the sensor card stopped responding (possible electrostatic discharge); restart the program";
        break;
    case qeb::EventCode::kicked:
        what = "another console took the sensor over";
        break;
    case qeb::EventCode::masterDisconnected:
        what = "the console that controls the sensor disconnected";
        break;
    case qeb::EventCode::templateChange:
    case qeb::EventCode::monBandChange:
    case qeb::EventCode::channelMapChange:
        what = "the console that controls the sensor changed its set-up";
        break;
    default:
        what = "the analysis library reported a failure";
        break;
    }
    // The text needs 11 bytes: "0x", eight digits and the terminating zero.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", code);
    return withLogs(what + " (code " + hex + ")");
}

std::string ExampleMessages::sceneFailure(const std::string& report) const
{
    // Only the report is escaped, because the line break before the hint is meant to reach the
    // terminal.
    return withLogs("the simulated card's scene could not be used: " + escaped(report) +
                    "\n  (KESTRANE_SCENE names the scene file; unset it for the default scene)");
}

std::string ExampleMessages::sensorSilent(long seconds) const
{
    return withLogs("no sweep for " + std::to_string(seconds) +
                    " s: the sensor has stopped sending (daemon stopped, overloaded or ended)");
}

std::string ExampleMessages::readSceneReport() const
{
    std::ifstream in(logFolder_ + "/sceneError.txt");
    std::string line;
    // A missing file and one with no content both count as no report. A file whose first line is
    // blank is still a report, so it yields a placeholder: the caller takes an empty string to
    // mean the scene was read.
    if (!in || !std::getline(in, line))
        return {};
    return line.empty() ? std::string("(no details)") : line;
}
