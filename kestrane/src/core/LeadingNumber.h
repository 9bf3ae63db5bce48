#pragma once

#include <cstdint>
#include <string_view>

// The number at the start of a text, as the console reads numbers typed or stored as text:
// leading white space is skipped, a sign is taken, then as many digits as follow. A text without
// a number gives 0; a value beyond the type's range gives the range's end. Never depends on the
// process's locale.
std::int32_t LeadingInt(std::wstring_view text);
std::int64_t LeadingInt64(std::wstring_view text);
double LeadingDouble(std::wstring_view text);
