#pragma once
// The system log as the kernel's lower floors see it: lines go through the kernel's sink.

#include "sensor/src/kernel/pe_types.h"

constexpr int MAXLOGLINE = 512;

// Formats one line (cut to the log's line limit) and hands it to the sink.
void kiLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
