#pragma once

#include "serverLib/Qeb/QebCallback.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A sensor-link callback for tests: keeps a copy of every event it is told of, in order, and
// lets a test wait (bounded) for what another thread delivers.
class RecordingQebCallback : public QebCallback {
public:
    struct Seen {
        int level;            // event level
        uint32_t code;        // event code
        std::wstring address; // address of a kick's sender
        std::wstring name;    // name of a kick's sender
    };

    void notify(QebEvent* event) override;

    // Whether n events (or one with the code) have arrived within the timeout.
    bool waitFor(size_t n, std::chrono::milliseconds timeout) const;
    bool waitForCode(uint32_t code, std::chrono::milliseconds timeout) const;
    size_t count(uint32_t code) const;
    std::vector<Seen> seen() const;
    void clear();

    // Run inside notify, after the copy; set it before events can arrive.
    std::function<void(QebEvent*)> onEvent;

private:
    mutable std::mutex mutex_;           // guards seen_
    mutable std::condition_variable cv_; // an event arrived
    std::vector<Seen> seen_;             // in arrival order
};
