#pragma once

#include <cstdint>
#include <string>

namespace qeb {

// Name of a record type (module and code; a command, its response and its stream share one),
// or the key as four upper-case hex digits when the table has no row. When classText is given
// it receives "Command", "Response", "Stream" or "????".
std::string nsiTypeName(uint16_t type, std::string* classText = nullptr);

// Text of a response status, or the status as four upper-case hex digits.
std::string nsiStatusText(uint16_t status);

} // namespace qeb
