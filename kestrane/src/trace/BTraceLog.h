#pragma once

#include <cstddef>
#include <cstdint>

class BTraceLogSingleton;

// Trace categories of the console.
namespace trace {
constexpr std::uint32_t kBandChannel = 2;
constexpr std::uint32_t kStartup = 4;
constexpr std::uint32_t kSnmp = 8;
constexpr std::uint32_t kSession = 16;
constexpr std::uint32_t kLocp = 32;
} // namespace trace

// One trace statement or block for one category. Whether it writes is decided when it is made;
// a writer that once fails to get the trace's lock in time stays silent.
class BTraceLog {
public:
    // Writes into the process's trace (nothing when there is none yet), or into the given one.
    BTraceLog(std::uint32_t level, std::uint32_t category);
    BTraceLog(std::uint32_t level, std::uint32_t category, BTraceLogSingleton& sink);
    virtual ~BTraceLog() = default;

    bool IsEnabled() const { return enabled_; }

    // One entry: local time, date, the milliseconds since system start in hex, then the text
    // (glibc wide format: %ls for a wide string). The caller ends it with a line feed. Texts
    // longer than 4,095 characters are cut.
    void Printf(const wchar_t* format, ...);
    // A title line, then the bytes in hex, 40 to a line.
    void HexDump(const wchar_t* title, const void* data, std::size_t length);

private:
    BTraceLogSingleton* sink_;
    bool enabled_;
};
