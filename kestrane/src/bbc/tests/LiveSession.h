#pragma once

#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "platform/process/DaemonTrail.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The console's session over the real analysis library and the local daemon on its simulated
// card, as the live tests start it: the daemon's ports of its own, settings and catalogue in a
// folder of the test's own, and the session machine over them. Ends in reverse order.
class LiveSession {
public:
    // dispatcher: where the session posts its notices (null: a console without windows).
    explicit LiveSession(std::shared_ptr<BUiDispatcher> dispatcher = nullptr) {
        BSensorStateMachine::Options options;
        options.dispatcher = std::move(dispatcher);
        options.settings = bed.settings.get();
        options.catalogue = bed.catalogue.get();
        machine = std::make_unique<BSensorStateMachine>(options);
    }
    // The machine ends the daemon; a failed test then keeps what the daemon logged.
    ~LiveSession() {
        machine.reset();
        platform::DaemonTrail::keep(bed.env.root());
    }
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // The daemons started for this session: their command line names the test's folders.
    std::vector<pid_t> Daemons() const {
        std::vector<pid_t> pids;
        const std::string root = bed.env.root().string();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            // Read with plain calls: a process that ends meanwhile gives an error, not an exception.
            std::string line;
            const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
            if (line.find("tarnwick2") != std::string::npos && line.find(root) != std::string::npos)
                pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return pids;
    }

    LocalDaemon daemon; // the daemon's own ports while the test runs
    BBCTestBed bed;
    std::unique_ptr<BSensorStateMachine> machine;
};
