#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class StreamMsg;

// A console callback for tests: keeps a copy of every notification as it was at the call, in
// order, and lets a test wait (bounded) for what another thread delivers.
class RecordingNotification : public NotificationCallback {
public:
    struct Seen {
        int status;                          // status field
        int code;                            // code field
        std::wstring msg;                    // message
        void* data;                          // data pointer (valid during the call only)
        std::shared_ptr<StreamMsg> payload;  // payload
    };

    void notify() override;

    std::vector<Seen> seen() const;
    size_t count() const;
    // Whether n notifications have arrived within the timeout.
    bool waitFor(size_t n, std::chrono::milliseconds timeout) const;

    // Run inside notify, after the copy; set it before notifications can arrive.
    std::function<void()> onNotify;

private:
    mutable std::mutex mutex_;           // guards seen_
    mutable std::condition_variable cv_; // a notification arrived
    std::vector<Seen> seen_;             // in arrival order
};
