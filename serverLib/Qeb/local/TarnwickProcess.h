#pragma once

#include "serverLib/Qeb/QebFolders.h"

#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
class NamedEvent;
}

namespace qeb {

class CardAccess;
class QebSensorLog;

// The local daemon that this session started: made after the card check, started with its
// folders and the name of a start-up event, and waited for until it posts that event.
class TarnwickProcess {
public:
    struct Settings {
        std::chrono::milliseconds startTimeout{10000}; // wait for the start-up event
        std::string program;                          // empty: "tarnwick2" in folders[1]
        std::string recordPath;                       // empty: no note of who started it (LocalDaemonRecord)
        bool realTime = true;                         // the real-time scheduling class, when allowed
    };

    // Checks the card and, when it is usable, starts the daemon and waits for it.
    TarnwickProcess(const QebFolders& folders, CardAccess& card, const Settings& settings, QebSensorLog* log);
    TarnwickProcess(const TarnwickProcess&) = delete;
    TarnwickProcess& operator=(const TarnwickProcess&) = delete;
    // Leaves a running daemon running; end() ends it.
    ~TarnwickProcess() = default;

    // Ends the daemon at once and reaps it.
    void end();

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    uint32_t chipVersion() const { return chipVersion_; }
    uint32_t firstChipVersion() const { return firstChipVersion_; }
    // Why the daemon did not start (system text), when the card was usable.
    const std::wstring& failure() const { return failure_; }
    // The program started, or to be started.
    const std::string& program() const { return program_; }
    // The arguments it was started with (the program not included).
    const std::vector<std::string>& arguments() const { return arguments_; }

    // The start-up event under the first free name "Tellum<seconds + i>"; name set to it.
    static std::unique_ptr<platform::NamedEvent> createEvent(int64_t seconds, std::string& name);

private:
    pid_t pid_ = 0;
    uint32_t chipVersion_ = 0;
    uint32_t firstChipVersion_ = 0;
    std::wstring failure_;
    std::vector<std::string> arguments_;
    std::string recordPath_;
    std::string program_;
};

} // namespace qeb
