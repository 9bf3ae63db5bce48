#pragma once

#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/session/QebSensorLog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// This library's version, 4.1.11: major in bits 31-24, minor in 23-16, build in 15-0.
extern const uint32_t _qebVerNo;

// Writes "%u.%u.%u" of the version into buf (14 wide characters, always terminated).
void getQebVersionString(wchar_t* buf, uint32_t version);

// One line to the library log, whatever session is running.
void qebAddLogEntry(int level, const wchar_t* format, ...);

class SensorStatus;

namespace qeb {

// The library's own text logs: one library log per process and the per-sensor files.
// Every message of the library goes through write().
class QebLog {
public:
    // Opens (emptying) "qeblib.txt" in the folder; an empty folder means ".".
    static void openLibraryLog(std::wstring_view logsFolder);
    static void closeLibraryLog();
    // Path of the current library log, empty when none is open.
    static std::string libraryLogPath();

    // One line, to the session's files when it has a target, else to the library log. The
    // format is a wide printf format: pass wide strings with %ls.
    // The code is carried for the caller's events and is not written.
    static void write(QebSensorLog* session, int level, uint32_t code, const wchar_t* format, ...);
    static void writeV(QebSensorLog* session, int level, uint32_t code, const wchar_t* format,
                       va_list args);

    // The system's text for an error number, trailing white space removed, else "syserr=%d".
    static std::wstring formatSysError(int error);
    // Three info lines describing the host.
    static void logHostInfo();

    static char levelLetter(int level);

    // With a status: "(%.1f kbps, CPU=%u%%, MEM=%u%%, SMC=%u%%) up=%.2f hrs" over the bytes
    // received since the previous line (reset here); without: the library's version line.
    // Either way now (seconds) becomes the previous statistics time.
    static void logLinkStatistics(QebSensorLog* session, uint32_t* bytesReceived, const SensorStatus* status,
                                  int64_t now);

    // The library log's character count; the per-sensor split-off depends on it.
    static size_t libraryLogCount();

private:
    static FILE* chooseFile(QebSensorLog* session, size_t*& count);
};

} // namespace qeb
