#pragma once

#include "kestrane/src/BLocp/LocpTrace.h"

#include <cstdio>
#include <mutex>

// Trace lines to a stream (a program's standard error), each with a prefix; hex dumps only when
// asked for.
class LocpStreamTrace : public LocpTrace {
public:
    LocpStreamTrace(std::FILE* out, const char* prefix, bool withDumps)
        : out_(out), prefix_(prefix), withDumps_(withDumps)
    {
    }

    void Write(const std::string& line) override;
    void HexDump(const std::string& title, const uint8_t* data, std::size_t length) override;

private:
    std::mutex mutex_;
    std::FILE* out_;
    const char* prefix_;
    bool withDumps_;
};
