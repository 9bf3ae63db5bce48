/*
 * Turns printf-style wide messages into UTF-8 log lines. The public functions differ only in level
 * and signature; each packs its arguments into a va_list and hands them to one helper, which
 * filters, formats, checks for rollover and writes, in that order.
 */
#include "common/LogMessages.h"

#include "common/CustomRollingLog.h"
#include "common/LogFacility.h"
#include "common/TextCodec.h"

#include <cstdarg>
#include <cwchar>
#include <exception>

namespace {

// Counts the terminator, so at most 4,095 characters of text are logged.
constexpr std::size_t kMessageChars = 4096;

void logAt(const LogHandle& log, const log4cxx::LevelPtr& level, const wchar_t* format, va_list args) {
    const auto& logger = log.logger();
    // Testing the level first spares disabled messages the formatting and the rollover check.
    if (!logger || !format || !logger->isEnabledFor(level)) {
        return;
    }
    wchar_t buffer[kMessageChars];
    // Keeps the text defined if formatting fails before writing anything.
    buffer[0] = L'\0';
    std::vswprintf(buffer, kMessageChars, format, args);
    // A message too long for the buffer is cut, never left unterminated.
    buffer[kMessageChars - 1] = L'\0';
    // A log file that cannot be written (a full disk, a file-size limit) throws; the program
    // goes on without that line.
    try {
        // Runs before the write, so a rollover takes effect ahead of this line.
        CustomRollingLog::instance()->checkRollOver(LogFacility::kLogBaseName, LogFacility::kLogExtension,
                                                    LogFacility::kPattern);
        // The level has already been tested, so forcedLog skips a second test. The location
        // recorded is this line, not the caller's.
        logger->forcedLog(level, common::TextCodec::toUtf8(buffer), LOG4CXX_LOCATION);
    } catch (const std::exception&) {
    }
}

} // namespace

// Defines both overloads for one level. The second argument selects: L"%d" takes the first,
// __FILE__ the second, whose file and line stay unnamed because they are dropped.
#define KESTRANE_LOG_FUNCTIONS(name, levelGetter)                                                    \
    void name(const LogHandle& log, const wchar_t* format, ...) {                                    \
        va_list args;                                                                                \
        va_start(args, format);                                                                      \
        logAt(log, log4cxx::Level::levelGetter(), format, args);                                     \
        va_end(args);                                                                                \
    }                                                                                                \
    void name(const LogHandle& log, const char*, int, const wchar_t* format, ...) {                  \
        va_list args;                                                                                \
        va_start(args, format);                                                                      \
        logAt(log, log4cxx::Level::levelGetter(), format, args);                                     \
        va_end(args);                                                                                \
    }

KESTRANE_LOG_FUNCTIONS(logInfo, getInfo)
KESTRANE_LOG_FUNCTIONS(logWarn, getWarn)
KESTRANE_LOG_FUNCTIONS(logDebug, getDebug)
KESTRANE_LOG_FUNCTIONS(logError, getError)
KESTRANE_LOG_FUNCTIONS(logFatal, getFatal)
