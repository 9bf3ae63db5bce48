/*
 * Gives sensor tests a receiving side: a log of events that a test can wait on, and request
 * objects that discard what is delivered to them. The log is filled by the thread that calls
 * notify and read by the test, so both go through one mutex.
 */
#pragma once

#include "serverLib/Qeb/PvfRequest.h"
#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"
#include "serverLib/Qeb/StreamMsg.h"
#include "serverLib/Qeb/Wifi802Request.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Callbacks and requests the sensor-object tests share.
class EventLog : public QebCallback {
public:
    struct Seen {
        int level;
        uint32_t code;
    };

    // Copies the two numbers, so the log keeps no pointer to the event after the call. The lock is
    // released before waking, so a woken waiter can take it at once.
    void notify(QebEvent* e) override
    {
        {
            std::lock_guard lock(mutex);
            seen.push_back({e->level, e->code});
        }
        cv.notify_all();
    }
    // Searches the whole log, so a code that arrived before the call succeeds immediately, and an
    // old event also satisfies a later wait for the same code.
    bool waitForCode(uint32_t code, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            for (const auto& s : seen)
                if (s.code == code)
                    return true;
            return false;
        });
    }
    size_t count(uint32_t code)
    {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& s : seen)
            n += s.code == code;
        return n;
    }

    // Guards seen; hold it when reading that list directly while events may still arrive.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Seen> seen;
};

class TestMonBandRequest : public QebMonBandRequest {
public:
    using QebMonBandRequest::QebMonBandRequest;
    void notify(QebEvent*) override {}
};

class TestWifiRequest : public Wifi802Request {
public:
    TestWifiRequest() = default;
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

class TestPvfRequest : public PvfRequest {
public:
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

class TestPvtRequest : public PvtRequest {
public:
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

class TestSnapshotRequest : public SnapshotBufferRequest {
public:
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};
