#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

// What every test over the local daemon sets up: ports of its own for the daemon the library
// starts (its NSI port and the unsigned alias), a sensor link with options to match for the
// analysis library, and, when a root folder is given, private documents and common folders under
// it. Everything is put back when the object goes, even after a failed assertion.
class LocalDaemon {
public:
    explicit LocalDaemon(const std::filesystem::path& root = {});
    LocalDaemon(const LocalDaemon&) = delete;
    LocalDaemon& operator=(const LocalDaemon&) = delete;
    ~LocalDaemon();

    uint16_t port() const { return port_; }
    uint16_t alias() const { return alias_; }
    // The scene the daemon plays: KESTRANE_SCENE, else the default scene beside the test program.
    static std::string scenePath();
    // A port held for this program until it ends (0 if none could be had).
    static uint16_t freePort();

private:
    uint16_t port_ = 0;  // the daemon's NSI port
    uint16_t alias_ = 0; // its unsigned loopback alias
    bool folders_ = false;
};

// Polls pred until it holds or the limit passes; true when it held.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(50))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}
