#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The example's console callback: it only notes what it hears; the main loop reads it.
class ExampleCallback : public NotificationCallback {
public:
    void notify() override;

    // True once the library reported a failure (status 1).
    bool failed() const { return failed_; }
    std::wstring lastFailure() const;
    // The code of the last failure.
    uint32_t failureCode() const { return failureCode_; }
    uint64_t sweepsAnnounced() const { return sweeps_; }

    // A warning or error (status 2) or the recorder's stop notice (status 3, code 3).
    struct Notice {
        int status;
        int code;
        std::wstring text;
    };
    // The notices since the last call, oldest first.
    std::vector<Notice> takeNotices();

private:
    std::atomic<bool> failed_{false};     // a status-1 notification arrived
    std::atomic<uint64_t> sweeps_{0};     // "data available" notifications
    std::atomic<uint32_t> failureCode_{0}; // code of the last failure
    mutable std::mutex mutex_;            // guards failure_
    std::wstring failure_;                // message of the last failure
    std::vector<Notice> notices_;         // not yet taken
};
