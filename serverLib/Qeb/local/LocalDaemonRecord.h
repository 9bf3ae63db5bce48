#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qeb {

class QebSensorLog;

// A note, in the logs folder, of the local daemon a sensor link started and of the process that
// started it, so that a later open can tell a daemon in use from one whose client has gone (a
// closed terminal, a killed console) and would otherwise hold the local port for good.
// Processes are named by id and start time, so a reused id never passes for them.
class LocalDaemonRecord {
public:
    // The note for the local daemon on this port.
    static std::string path(const std::wstring& logsFolder, uint16_t port);
    // Notes that the client (by default this process) started the daemon.
    static void write(const std::string& path, pid_t daemon, pid_t client = 0);
    // Forgets the daemon, when the note still names it.
    static void remove(const std::string& path, pid_t daemon);
    // Ends the daemon the note names when its client has gone: it is given the grace time to
    // end by itself, then ended. True when such a daemon was there and is gone now.
    static bool endLeftover(const std::string& path, std::chrono::milliseconds grace, QebSensorLog* log);

    // When the process started (clock ticks since boot); nullopt when it does not run (or is
    // only waiting to be reaped).
    static std::optional<uint64_t> startTime(pid_t pid);
};

} // namespace qeb
