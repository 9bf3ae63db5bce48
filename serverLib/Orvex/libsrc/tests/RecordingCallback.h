#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class StreamMsg;

// A console callback for tests: keeps a copy of every notification it gets.
class RecordingCallback : public NotificationCallback {
public:
    struct Seen {
        int status;                          // status field
        int code;                            // code field
        std::wstring msg;                    // message
        void* data;                          // data pointer
        std::shared_ptr<StreamMsg> payload;  // payload
    };

    void notify() override
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            seen_.push_back({status, code, msg, data, payload});
        }
        if (onNotify)
            onNotify();
    }

    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_.size();
    }

    std::function<void()> onNotify; // run inside notify, after the copy

private:
    mutable std::mutex mutex_; // guards seen_
    std::vector<Seen> seen_;   // in arrival order
};
