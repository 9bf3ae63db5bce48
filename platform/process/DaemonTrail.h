#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace platform {

// What explains a test daemon's failure, saved before its test removes the daemon's folder: when
// the running test has failed, or a daemon there ended on its fatal path, the tails of its logs go
// to the test's output and its logs, crash file and dump are copied to a kept folder. Otherwise
// nothing is written. Every copy and every printed part is bounded.
class DaemonTrail {
public:
    // How the running test is asked whether it has failed and what it is called; test programs
    // install one (see TestTrailProbe.cpp), elsewhere no test ever counts as failed.
    struct Probe {
        bool (*failed)() = nullptr;
        std::string (*name)() = nullptr;
    };
    static void setProbe(Probe probe);

    struct Limits {
        std::uintmax_t printTail = 6000;            // bytes of each of the two newest daemon logs
        std::uintmax_t copyFile = 8u << 20;         // a log or crash file longer keeps its tail
        std::uintmax_t copyDump = 512u << 20;       // a longer dump is only named
        std::uintmax_t copyTotal = 768u << 20;      // all copies of one keep
    };

    // Looks for daemon logs (deLog*.txt) and crash files under folder; keeps them when the running
    // test failed or a daemon ended fatally. Returns the kept folder, empty when nothing was kept.
    static std::filesystem::path keep(const std::filesystem::path& folder, std::ostream& out);
    static std::filesystem::path keep(const std::filesystem::path& folder);
    // The same with the verdict given; into names the kept folder's parent (empty: KESTRANE_KEEP_DIR,
    // else "kestrane-kept" under the temporary folder).
    static std::filesystem::path keep(const std::filesystem::path& folder, bool failed, const std::string& label,
                                      std::ostream& out, const std::filesystem::path& into, const Limits& limits);
};

} // namespace platform
