#pragma once
// Small text helpers of the monitoring engine's logs and console answers. Each writes into the
// caller's buffer (at least SMC_FMT_LEN bytes) and returns it.

#include <cstdint>

struct halCtx_t;

constexpr int SMC_FMT_LEN = 32;

// Signed fixed point: one decimal below 6 fraction bits, else two; rounded; "-" only when negative.
char* smcFmtFix(int32_t value, int fractionBits, char* buf);
// Chip ticks as "h:mm:ss.mmm", clamped at 365 days.
char* smcFmtTime(const halCtx_t& hal, uint64_t ticks, char* buf);
// A 64-bit value given as its two 32-bit halves, 16 hex digits.
char* smcFmtHex64(uint32_t low, uint32_t high, char* buf);
// Signed 64-bit decimal, printed in 9-digit groups.
char* smcFmtInt64(int64_t value, char* buf);
