/*
 * Keeps counted semaphores in a process-wide map from name to weak pointer, so the map never keeps
 * one alive. create() and open() hand out shared handles, and the destructor removes the entry
 * once the last is gone. One mutex guards the map; each semaphore has its own for its counts.
 */
#include "ProcessSemaphore.h"

#include <map>

namespace platform {

namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::weak_ptr<ProcessSemaphore>>& registry() {
    // Allocated once and never freed, so a semaphore destroyed during program exit still finds the
    // map.
    static auto* r = new std::map<std::string, std::weak_ptr<ProcessSemaphore>>();
    return *r;
}
} // namespace

ProcessSemaphore::ProcessSemaphore(std::string name, long initial, long maximum)
    : name_(std::move(name)), count_(initial), maximum_(maximum) {}

ProcessSemaphore::~ProcessSemaphore() {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name_);
    // Between the last handle's release and this lock, create() may have put a new semaphore under
    // the name; that live entry must stay.
    if (it != registry().end() && it->second.expired()) {
        registry().erase(it);
    }
}

std::shared_ptr<ProcessSemaphore> ProcessSemaphore::create(const std::string& name, long initial, long maximum) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        return nullptr;
    }
    std::lock_guard lock(registryMutex());
    // A new name gets an empty weak pointer, which also counts as expired.
    auto& slot = registry()[name];
    if (!slot.expired()) {
        return nullptr;
    }
    std::shared_ptr<ProcessSemaphore> sem(new ProcessSemaphore(name, initial, maximum));
    slot = sem;
    return sem;
}

std::shared_ptr<ProcessSemaphore> ProcessSemaphore::open(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    // lock() gives null for a semaphore whose destructor has yet to erase its entry.
    return it == registry().end() ? nullptr : it->second.lock();
}

bool ProcessSemaphore::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (count_ == 0) {
        if (timeout <= std::chrono::milliseconds(0)) {
            return false;
        }
        ++waiting_;
        const bool got = cv_.wait_for(lock, timeout, [&] { return count_ > 0; });
        --waiting_;
        if (!got) {
            return false;
        }
    }
    --count_;
    return true;
}

bool ProcessSemaphore::release(long count, long* previous) {
    std::lock_guard lock(mutex_);
    // All or nothing: with a maximum of 5 and a count of 3, releasing 3 is refused and previous
    // stays unwritten.
    if (count <= 0 || count_ + count > maximum_) {
        return false;
    }
    if (previous) {
        *previous = count_;
    }
    count_ += count;
    // Several counts may have come back, so all sleepers wake and recheck the count.
    cv_.notify_all();
    return true;
}

long ProcessSemaphore::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

long ProcessSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace platform
