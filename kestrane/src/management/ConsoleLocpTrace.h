#pragma once

#include "kestrane/src/BLocp/LocpTrace.h"

// The LOCP link's lines in the console's trace log (level 1, the LOCP category).
class ConsoleLocpTrace : public LocpTrace {
public:
    void Write(const std::string& line) override;
    void HexDump(const std::string& title, const uint8_t* data, std::size_t length) override;
};
