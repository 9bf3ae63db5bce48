/*
 * Writes prefixed trace lines and optional hex dumps to a stream, flushing after each and holding
 * a mutex so that output from several threads does not mix.
 */
#include "kestrane/src/BLocp/service/LocpStreamTrace.h"

void LocpStreamTrace::Write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "%s%s", prefix_, line.c_str());
    // Adds a line break only where the text lacks one.
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', out_);
    std::fflush(out_);
}

void LocpStreamTrace::HexDump(const std::string& title, const uint8_t* data, std::size_t length)
{
    if (!withDumps_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "%s%s\n", prefix_, title.c_str());
    // Rows hold 40 bytes: 100 bytes print as 40, 40 and 20, and zero bytes print the title alone.
    for (std::size_t i = 0; i < length; i += 40) {
        std::fputs(prefix_, out_);
        for (std::size_t j = i; j < length && j < i + 40; ++j)
            std::fprintf(out_, "%02X ", data[j]);
        std::fputc('\n', out_);
    }
    std::fflush(out_);
}
