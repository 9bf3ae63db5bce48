#pragma once

#include "common/LogHandle.h"

// printf-style messages at each level. The format is a wide glibc format: %ls for a wide
// string, %s for a narrow one. A message longer than 4,096 characters is cut.
void logInfo(const LogHandle& log, const wchar_t* format, ...);
void logWarn(const LogHandle& log, const wchar_t* format, ...);
void logDebug(const LogHandle& log, const wchar_t* format, ...);
void logError(const LogHandle& log, const wchar_t* format, ...);
void logFatal(const LogHandle& log, const wchar_t* format, ...);

// The same, with a source file and line that are accepted and ignored.
void logInfo(const LogHandle& log, const char* file, int line, const wchar_t* format, ...);
void logWarn(const LogHandle& log, const char* file, int line, const wchar_t* format, ...);
void logDebug(const LogHandle& log, const char* file, int line, const wchar_t* format, ...);
void logError(const LogHandle& log, const char* file, int line, const wchar_t* format, ...);
void logFatal(const LogHandle& log, const char* file, int line, const wchar_t* format, ...);
