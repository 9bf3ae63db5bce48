#pragma once

#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NotificationCallback;
class Orvex;

// The analysis library live on the local daemon, as the live tests run it: a folder of the
// test's own (the library's documents and common folders under it), the daemon's ports, the
// instance, its sensor started and its bands monitored. Whatever the test did, the end closes
// the buffers it kept, stops the sensor, shuts the instance down and removes the folder.
class LiveOrvex {
public:
    struct Channel {
        int id;
        int64_t lowHz, highHz;
        std::wstring name = L"ch";
    };

    // name begins the folder's name under the temporary folder.
    explicit LiveOrvex(const std::string& name);
    LiveOrvex(const LiveOrvex&) = delete;
    LiveOrvex& operator=(const LiveOrvex&) = delete;
    ~LiveOrvex();

    // The 2.4 GHz and 5 GHz Wi-Fi bands.
    static std::vector<orvex::RfRange> wifiBands();

    // A new instance (a capture file to play back, or null for live), kept as orvex; null when
    // refused. An instance still open is shut down first.
    Orvex* open(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile = nullptr);
    // Starts the local sensor; startSensor's status (0 when started).
    int start(bool* master = nullptr);
    // Adds the channels and monitors the ranges.
    bool monitor(const std::vector<orvex::RfRange>& ranges, const std::vector<Channel>& channels = {});
    // Closes buffer at the end, before the sensor stops; returns it.
    template <class Buffer>
    Buffer* keep(Buffer* buffer)
    {
        if (buffer)
            closers_.push_back([buffer] { buffer->close(); });
        return buffer;
    }
    // Closes the kept buffers now, in the order they were kept.
    void closeKept();
    // Closes the kept buffers, stops the sensor and shuts the instance down.
    void close();

    bool ready() const { return !root_.empty() && daemon_ && daemon_->port() != 0; }
    const std::filesystem::path& root() const { return root_; }
    const LocalDaemon& daemon() const { return *daemon_; }

    Orvex* orvex = nullptr; // the instance, once open

private:
    std::filesystem::path root_;
    std::unique_ptr<LocalDaemon> daemon_;
    std::vector<std::function<void()>> closers_;
};
