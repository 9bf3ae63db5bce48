#include "serverLib/testsupport/fake/FakeSensorLink.h"

#include "serverLib/testsupport/fake/FakeQeb.h"

Qeb* FakeSensorLink::init(const QebFolders& folders, QebCallback* callback)
{
    std::lock_guard<std::mutex> guard(mutex_);
    ++inits_;
    lastFolders_ = folders;
    // As initQeb: no callback, no session.
    if (callback == nullptr) return nullptr;
    auto* fake = new FakeQeb(callback);
    // Runs with the link's mutex held, so the hook must not call this link's accessors; it should
    // work on the fake it is given.
    if (prepare) prepare(*fake);
    current_ = fake;
    return fake;
}

void FakeSensorLink::shutdown(Qeb* sensor)
{
    auto* fake = dynamic_cast<FakeQeb*>(sensor);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++shutdowns_;
        shutdownThreads_.push_back(std::this_thread::get_id());
        // Ending an older session leaves the pointer to a newer one in place.
        if (fake == current_) current_ = nullptr;
    }
    // Outside the lock, because the destructor joins the event thread, whose callback may be
    // waiting for this mutex.
    delete fake;
}

void FakeSensorLink::killDaemon(Qeb* sensor)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Only counted: the session stays alive until shutdown.
    ++kills_;
}

FakeQeb* FakeSensorLink::current() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return current_;
}

int FakeSensorLink::inits() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return inits_;
}

int FakeSensorLink::shutdowns() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return shutdowns_;
}

int FakeSensorLink::kills() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return kills_;
}

std::vector<std::thread::id> FakeSensorLink::shutdownThreads() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return shutdownThreads_;
}

QebFolders FakeSensorLink::lastFolders() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lastFolders_;
}
