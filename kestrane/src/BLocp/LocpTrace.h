#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the LOCP classes write their diagnostics: the console's trace log at level 1 in the LOCP
// category, or whatever a program or test puts there. Called from the user-interface, listener
// and transmit threads; implementations are thread-safe.
class LocpTrace {
public:
    virtual ~LocpTrace() = default;
    // One entry; the text ends in "\n".
    virtual void Write(const std::string& line) = 0;
    // A title, then the bytes.
    virtual void HexDump(const std::string& title, const uint8_t* data, std::size_t length) = 0;

    // Write with a printf-style format.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
