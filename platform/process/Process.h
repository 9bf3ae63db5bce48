#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// How a process ended.
struct ProcessExit {
    bool exited = false;  // true: it returned or called exit; false: a signal ended it
    int code = 0;         // exit code, or the signal number when exited is false
};

// A program started detached in a process group of its own, so that ending it ends what it started.
class Process {
public:
    // Starts program with args (args[0] is not the program: it is added) in workingDir (empty: ours).
    // realTime asks for a real-time scheduling class, which is best effort and may be refused.
    // Returns the process id, or nullopt with errorText set.
    static std::optional<pid_t> startDetached(const std::string& program, const std::vector<std::string>& args,
                                              const std::string& workingDir, bool realTime,
                                              std::string* errorText = nullptr);

    // Ends the process and its group at once (SIGKILL). False when there is no such process.
    static bool kill(pid_t pid);

    // Waits for the process to end, at most timeout, and reaps it. Nullopt while it still runs.
    static std::optional<ProcessExit> waitFor(pid_t pid, std::chrono::milliseconds timeout);

    static bool isRunning(pid_t pid);
};

} // namespace platform
