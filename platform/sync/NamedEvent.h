#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <semaphore.h>

namespace platform {

// A cross-process event: a POSIX named semaphore "/" + name. One process creates it and
// waits; another opens it and posts. The creator removes the name when it is done.
class NamedEvent {
public:
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event unsignalled, replacing a stale one of the same name. Null on failure.
    static std::unique_ptr<NamedEvent> create(const std::string& name);
    // Creates the event only when no event of the name exists (then null): a name two processes
    // pick at once goes to one of them.
    static std::unique_ptr<NamedEvent> createNew(const std::string& name);
    // Opens an existing event. Null when there is none.
    static std::unique_ptr<NamedEvent> open(const std::string& name);
    // Removes the name from the system; open handles stay usable.
    static bool unlink(const std::string& name);
    // The system name: the name with a leading "/" added when it lacks one.
    static std::string systemName(const std::string& name);

    bool post();
    // True when the event was posted within the time-out.
    bool wait(std::chrono::milliseconds timeout);
    const std::string& name() const { return name_; }

private:
    NamedEvent(sem_t* sem, std::string name) : sem_(sem), name_(std::move(name)) {}
    sem_t* sem_;
    std::string name_;
};

} // namespace platform
