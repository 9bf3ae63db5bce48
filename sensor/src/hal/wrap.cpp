#include "sensor/src/hal/wrap.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_tmr.h"

uint8_t wrap_trace[8];
std::atomic<uint8_t> wrap_pauseCount;

namespace {

std::mutex wrap_lock1;  // the critical section; nesting is counted below
std::atomic<std::thread::id> wrap_lock1_owner{};
std::atomic<int> wrap_lock1_level{0};
std::atomic<const char*> wrap_lock1_names[MAXMUTEXLVL];
uint64_t wrap_lock1_acquiredAt[MAXMUTEXLVL];
int wrap_lock1_savedPriority;
uint64_t lockWarn;
uint64_t pauseLimit;

std::string usText(uint64_t ticks) { return std::to_string(hals0tmr_TicksToUs64(ticks)); }

}  // namespace

void wrap_LockInit() {
    lockWarn = hals0tmr_UsToTicks(5000);
    pauseLimit = hals0tmr_UsToTicks(250000);
    wrap_lock1_owner = std::thread::id();
    wrap_lock1_level = 0;
}

int wrap_LockLevel() { return wrap_lock1_level; }

void wrap_CheckPause(uint64_t delay) {
    if (wrap_pauseCount) {
        wrap_pauseCount = 10;
    } else if (delay > pauseLimit) {
        halLog("SMC", 0, "Paused");
        wrap_pauseCount = 10;
    }
}

int wrap_Lock(const char* name) {
    const int entryLevel = wrap_lock1_level;
    const char* prevName = entryLevel > 0 ? wrap_lock1_names[0].load() : "";
    if (!prevName)
        prevName = "";
    const uint64_t t0 = hals0tmr_Now();
    if (wrap_lock1_owner.load() != std::this_thread::get_id()) {
        // Wait at time-critical priority so the holder is never starved by the queue behind it.
        int saved = halGetPriority();
        halSetPriority(HAL_PRIORITY_TIME_CRITICAL);
        wrap_lock1.lock();
        wrap_lock1_savedPriority = saved;
        HAL_ASSERT("wrap", wrap_lock1_level == 0);
        wrap_lock1_owner = std::this_thread::get_id();
    }
    const int level = wrap_lock1_level;
    HAL_ASSERT("wrap", wrap_lock1_level < MAXMUTEXLVL);
    wrap_lock1_names[level] = name;
    wrap_lock1_acquiredAt[level] = hals0tmr_Now();
    const uint64_t wait = wrap_lock1_acquiredAt[level] - t0;
    if (wait > lockWarn) {
        halLog("SMC", 4, "%s Acquire=%s[%d]%s", name, usText(wait).c_str(), entryLevel, prevName);
        wrap_CheckPause(wait);
    }
    wrap_lock1_level = level + 1;
    return level + 1;
}

void wrap_Unlock(int sr) {
    HAL_ASSERT("wrap", sr > 0 && wrap_lock1_level == sr);
    HAL_ASSERT("wrap", wrap_lock1_owner.load() == std::this_thread::get_id());
    const int level = sr - 1;
    wrap_lock1_level = level;
    const uint64_t held = hals0tmr_Now() - wrap_lock1_acquiredAt[level];
    if (held > lockWarn) {
        halLog("SMC", 4, "%s Held=%s", wrap_lock1_names[level].load(), usText(held).c_str());
        wrap_CheckPause(held);
    }
    if (level != 0)
        return;
    const char* name = wrap_lock1_names[0];
    const int saved = wrap_lock1_savedPriority;
    wrap_lock1_owner = std::thread::id();
    wrap_lock1.unlock();
    const uint64_t released = hals0tmr_Now();
    if (saved != HAL_PRIORITY_TIME_CRITICAL) {
        std::this_thread::yield();
        halSetPriority(saved);
    }
    const uint64_t late = hals0tmr_Now() - released;
    if (late > lockWarn) {
        halLog("SMC", 4, "%s Release=%s", name, usText(late).c_str());
        wrap_CheckPause(late);  // outside the lock: the count is a hint only
    }
}
