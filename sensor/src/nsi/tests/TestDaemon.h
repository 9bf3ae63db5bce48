#pragma once
// The daemon program started for a test from outside: a folder of its own for its configuration,
// logs and work, an NSI port held by sockets of the test's own until the daemon listens over
// them, and its start-up event awaited with a deadline. Ended, and its logs kept when the test
// failed, when the object goes.

#include "platform/process/Process.h"
#include "sensor/src/nsi/nsi_utils.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PortReservation;

class TestDaemon {
public:
    struct Options {
        std::vector<std::string> args;              // options before the folders and the event
        std::function<void(nsiConfig_t&)> configure; // changes to the configuration after the port
        std::string folderName = "tarnwick";        // begins the folder's name under /tmp
        int startLimitSeconds = 60;                 // for each start-up event
    };

    TestDaemon();
    ~TestDaemon();
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;

    // Starts program; false on failure, the reason in error().
    bool start(const std::string& program, const Options& options);
    // Ends the daemon, keeps its trail for a failed test and removes the folder.
    void stop();
    // Sends the daemon `sig` and waits for it to end, at most `limit`: how it ended, or nullopt
    // while it still runs (stop() then kills it). The folder stays until stop().
    std::optional<platform::ProcessExit> terminate(int sig, std::chrono::milliseconds limit);

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The daemon's folder, with a trailing '/'.
    const std::string& folder() const { return dir_; }
    const std::string& error() const { return error_; }
    // The tail of each daemon log (for failure reports).
    std::string logs(size_t tailBytes = 6000) const;

private:
    enum class Launch { Up, PortTaken, Failed };
    Launch launch(const std::string& program, const Options& options);
    void end();

    std::unique_ptr<PortReservation> reservation_;
    std::string dir_, error_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};
