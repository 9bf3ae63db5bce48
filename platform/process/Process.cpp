/*
 * Starts programs in sessions of their own with posix_spawn, and ends, awaits and probes them by
 * process id. No state is kept between calls: the pid is the only handle, and the kernel holds the
 * exit status until waitFor() or isRunning() collects it. That status can be collected once.
 */
#include "Process.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {
// A child ended by SIGKILL gives {false, 9}; a status that is neither an exit nor a signal death
// gives nullopt.
std::optional<ProcessExit> decode(int status) {
    if (WIFEXITED(status)) {
        return ProcessExit{true, WEXITSTATUS(status)};
    }
    if (WIFSIGNALED(status)) {
        return ProcessExit{false, WTERMSIG(status)};
    }
    return std::nullopt;
}
} // namespace

std::optional<pid_t> Process::startDetached(const std::string& program, const std::vector<std::string>& args,
                                            const std::string& workingDir, bool realTime, std::string* errorText) {
    std::vector<std::string> argvStore;
    argvStore.reserve(args.size() + 1);
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // Filled only after argvStore is complete, since the pointers refer into its strings and
    // growing the vector could move them.
    std::vector<char*> argv;
    for (auto& a : argvStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The new session makes the child's pid its group id, which kill() relies on. The mask and the
    // default signal actions are set because blocked and ignored signals would otherwise carry
    // over into the new program.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, flags);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }

    pid_t pid = -1;
    // Returns the error number itself, so rc and not errno goes into the message. The program is
    // taken as a path, without a search of PATH.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (errorText) {
            *errorText = program + ": " + std::strerror(rc);
        }
        return std::nullopt;
    }
    if (realTime) {
        // Needs privileges most users lack; the program runs either way.
        sched_param param{};
        param.sched_priority = 1;
        sched_setscheduler(pid, SCHED_RR, &param);
    }
    return pid;
}

bool Process::kill(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    // The child leads its own session and group, so its pid is the group id.
    if (::kill(-pid, SIGKILL) == 0) {
        return true;
    }
    // Reached when the group signal failed, for example because the process leads no group.
    return ::kill(pid, SIGKILL) == 0;
}

std::optional<ProcessExit> Process::waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return std::nullopt;
    }
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        return decode(status);
    }
    if (r < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The descriptor becomes readable when the process ends, so poll wakes at once; without one
    // the loop checks at least every 10 ms or so.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // A negative timeout would make poll wait without end, hence the floor of zero.
            poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
        // Decides the outcome whatever woke the loop, and runs before the deadline check so that
        // an end at the last moment is still seen.
        r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return r == pid ? decode(status) : std::nullopt;
}

bool Process::isRunning(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    // A child found ended here is reaped, so a later waitFor() returns nullopt; call that first
    // when the exit code matters.
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) {
        return true;
    }
    if (r == pid) {
        return false;
    }
    // Not our child: ask whether it exists.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace platform
