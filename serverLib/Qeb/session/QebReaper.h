#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qeb {

// Runs work that a thread cannot do for itself, such as joining the thread it runs on: a
// shutdown requested on a session's own thread is finished here. The worker is joined when the
// library is unloaded.
class QebReaper {
public:
    static QebReaper& instance();
    ~QebReaper();

    void hand(std::function<void()> work);
    // Waits (bounded) until everything handed so far has run; for tests.
    bool drain(std::chrono::milliseconds timeout);

private:
    QebReaper() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace qeb
