#pragma once
// The system log as the kernel's lower floors see it: lines go through the kernel's sink.

#include "sensor/src/kernel/pe_types.h"

#include <cstdarg>

constexpr int MAXLOGLINE = 512;

// Formats one log line into line, cut to the log's line limit; its length, or -1 when the format fails.
int kiFormatLine(char (&line)[MAXLOGLINE], const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

// Formats one line (cut to the log's line limit) and hands it to the sink.
void kiLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
