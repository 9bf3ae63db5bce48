/*
 * Wraps a POSIX named semaphore so that one process can wait for a post from another. The three
 * factories share the same name check and differ in how they treat an existing name; each returned
 * object owns its handle and closes it. Closing leaves the name in the system until unlink() is
 * called.
 */
#include "NamedEvent.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>

namespace platform {

std::string NamedEvent::systemName(const std::string& name) {
    return (!name.empty() && name.front() == '/') ? name : "/" + name;
}

NamedEvent::~NamedEvent() {
    sem_close(sem_);
}

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& name) {
    const std::string sys = systemName(name);
    // Rejects an empty name, which becomes "/" alone, and inner slashes as in "/a/b".
    if (sys.size() < 2 || sys.find('/', 1) != std::string::npos) {
        return nullptr;
    }
    // A semaphore left by a process that died would carry its old count.
    sem_unlink(sys.c_str());
    // O_EXCL makes this fail if another process takes the name just after the unlink. Mode 0600
    // limits access to the same user, and the count starts at 0.
    sem_t* sem = sem_open(sys.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (sem == SEM_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(sem, sys));
}

std::unique_ptr<NamedEvent> NamedEvent::createNew(const std::string& name) {
    const std::string sys = systemName(name);
    if (sys.size() < 2 || sys.find('/', 1) != std::string::npos) {
        return nullptr;
    }
    sem_t* sem = sem_open(sys.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (sem == SEM_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(sem, sys));
}

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name) {
    const std::string sys = systemName(name);
    if (sys.size() < 2 || sys.find('/', 1) != std::string::npos) {
        return nullptr;
    }
    sem_t* sem = sem_open(sys.c_str(), 0);
    if (sem == SEM_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(sem, sys));
}

bool NamedEvent::unlink(const std::string& name) {
    return sem_unlink(systemName(name).c_str()) == 0;
}

bool NamedEvent::post() {
    // Posts accumulate: two posts let two waits through.
    return sem_post(sem_) == 0;
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A negative time-out acts as zero, a mere poll.
    const auto ms = timeout.count() < 0 ? 0 : timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    // Nanoseconds must stay below one second: 1500 ms added to 0.7 s gives 1 s and 1200000000 ns,
    // carried to 2 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline) == 0) {
            return true;
        }
        // A signal handler may interrupt the wait; the deadline is absolute, so retrying does not
        // lengthen it.
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace platform
