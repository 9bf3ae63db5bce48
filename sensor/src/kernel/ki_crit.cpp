/*
 * Provides one process-wide critical section that its owning thread may enter again. Enter returns
 * the nesting level, and leave must be given that same level, so nested sections close in reverse
 * order.
 */
#include "sensor/src/kernel/ki_crit.h"

#include "sensor/src/kernel/ki_kernel.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

struct kiCritState {
    std::mutex lock;
    std::atomic<uintptr_t> owner{0};
    int level = 0;
};

kiCritState* kiCritStateNew() { return new kiCritState; }
void kiCritStateFree(kiCritState* state) { delete state; }

namespace {

kiCritState& C() { return *kiParts().crit; }

} // namespace

uintptr_t kiSelfThread() { return static_cast<uintptr_t>(pthread_self()); }

int kiCritEnter()
{
    kiCritState& c = C();
    uintptr_t self = kiSelfThread();
    // Only the owner can find its own id here, so a nested call skips the mutex, which would
    // otherwise deadlock.
    if (c.owner.load() == self)
        return ++c.level;
    c.lock.lock();
    c.owner = self;
    if (c.level != 0) {
        c.owner = 0;
        // Unlocks first so the fatal error path does not run holding the lock.
        c.lock.unlock();
        peFatalError(__FILE__, __LINE__, 0, "kiCritEnv.lockedLevel == 1");
    }
    c.level = 1;
    return 1;
}

void kiCritLeave(int level)
{
    kiCritState& c = C();
    PE_ASSERT_T(c.owner.load() == kiSelfThread(), "((kiCritEnv.lockThread) == (selfThread))");
    PE_ASSERT_T(c.level == level, "kiCritEnv.lockedLevel == lockedLevel");
    --c.level;
    PE_ASSERT_T(c.level >= 0, "kiCritEnv.lockedLevel >= 0");
    if (c.level == 0) {
        // Cleared before unlocking; afterwards it could wipe the next owner's id.
        c.owner = 0;
        c.lock.unlock();
    }
}
