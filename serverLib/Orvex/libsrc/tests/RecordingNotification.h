/*
 * Copies the status, code and message of each notification into a list in arrival order, under a
 * mutex, so one thread can notify while another reads.
 */
#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <mutex>
#include <string>
#include <vector>

// A console callback that keeps what it was told.
class RecordingNotification : public NotificationCallback {
public:
    struct Seen {
        int status;
        int code;
        std::wstring msg;
    };
    void notify() override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back({status, code, msg});
    }
    // Returns a copy, so the caller needs no lock.
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};
