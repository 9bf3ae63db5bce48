#include "sensor/src/hal/wrap_lock.h"

#include <mutex>
#include <string>
#include <thread>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_tmr.h"

namespace {

std::string usText(const halCtx_t& hal, uint64_t ticks) { return std::to_string(hals0tmr_TicksToUs64(hal, ticks)); }

// A thread that finds the lock taken over by the fatal dump (its nesting no longer its own) joins
// the fatal path under way, which waits (bounded) for the process to end, instead of failing a
// check of its own or waiting here without end.
void stopIfTakenOver(const halCtx_t& hal, const wrapState_t& w) {
    if (!w.takenOver.load() || w.owner.load() == std::this_thread::get_id())
        return;
    halFatal(hal, "wrap", __LINE__, "engine lock taken over by the fatal dump");
}

}  // namespace

void wrap_LockInit(halCtx_t& hal) {
    wrapState_t& w = hal.wrap;
    w.lockWarn = hals0tmr_UsToTicks(hal, 5000);
    w.pauseLimit = hals0tmr_UsToTicks(hal, 250000);
    w.owner = std::thread::id();
    w.level = 0;
    w.takenOver = false;
    w.irqStop = false;  // before the interrupt thread starts
}

int wrap_LockLevel(const halCtx_t& hal) { return hal.wrap.level; }

void wrap_CheckPause(halCtx_t& hal, uint64_t delay) {
    wrapState_t& w = hal.wrap;
    // Only a stall starts or restarts the pause: on a loaded host a late timer or a slow lock
    // during the pause is common, and restarting the count for it kept the monitor stopped for
    // seconds after one stall.
    if (delay <= w.pauseLimit)
        return;
    if (!w.pauseCount)
        halLog(hal, "SMC", 0, "Paused");
    w.pauseCount = 10;
}

int wrap_Lock(halCtx_t& hal, const char* name) {
    wrapState_t& w = hal.wrap;
    const int entryLevel = w.level;
    const char* prevName = entryLevel > 0 ? w.names[0].load() : "";
    if (!prevName)
        prevName = "";
    const uint64_t t0 = hals0tmr_Now(hal);
    if (w.owner.load() != std::this_thread::get_id()) {
        // Wait at time-critical priority so the holder is never starved by the queue behind it.
        int saved = halGetPriority(hal);
        halSetPriority(hal, HAL_PRIORITY_TIME_CRITICAL);
        if (!w.lock1.try_lock()) {
            ++w.waiting;
            w.lock1.lock();
            --w.waiting;
        }
        w.savedPriority = saved;
        if (w.level != 0)
            stopIfTakenOver(hal, w);
        HAL_CHECK_T(hal, "wrap", w.level == 0, "wrap_lock1_level == 0");
        w.owner = std::this_thread::get_id();
    }
    const int level = w.level;
    HAL_CHECK_T(hal, "wrap", w.level < MAXMUTEXLVL, "wrap_lock1_level < MAXMUTEXLVL");
    w.names[level] = name;
    w.acquiredAt[level] = hals0tmr_Now(hal);
    const uint64_t wait = w.acquiredAt[level] - t0;
    if (wait > w.lockWarn) {
        halLog(hal, "SMC", 4, "%s Acquire=%s[%d]%s", name, usText(hal, wait).c_str(), entryLevel, prevName);
        wrap_CheckPause(hal, wait);
    }
    w.level = level + 1;
    return level + 1;
}

void wrap_Unlock(halCtx_t& hal, int sr) {
    wrapState_t& w = hal.wrap;
    if (sr <= 0 || w.level != sr || w.owner.load() != std::this_thread::get_id())
        stopIfTakenOver(hal, w);
    HAL_CHECK_T(hal, "wrap", sr > 0 && w.level == sr, "sr > 0 && wrap_lock1_level == sr");
    HAL_CHECK_T(hal, "wrap", w.owner.load() == std::this_thread::get_id(), "wrap_lock1_owner.load() == std::this_thread::get_id()");
    const int level = sr - 1;
    w.level = level;
    const uint64_t held = hals0tmr_Now(hal) - w.acquiredAt[level];
    if (held > w.lockWarn) {
        halLog(hal, "SMC", 4, "%s Held=%s", w.names[level].load(), usText(hal, held).c_str());
        wrap_CheckPause(hal, held);
    }
    if (level != 0)
        return;
    const char* name = w.names[0];
    const int saved = w.savedPriority;
    w.owner = std::thread::id();
    w.lock1.unlock();
    const uint64_t released = hals0tmr_Now(hal);
    if (saved != HAL_PRIORITY_TIME_CRITICAL) {
        // A yield here is a system call; with no thread waiting for the lock there is no one
        // to hand it to, so it is only paid when there is.
        if (w.waiting.load() > 0)
            std::this_thread::yield();
        halSetPriority(hal, saved);
    }
    const uint64_t late = hals0tmr_Now(hal) - released;
    if (late > w.lockWarn) {
        halLog(hal, "SMC", 4, "%s Release=%s", name, usText(hal, late).c_str());
        wrap_CheckPause(hal, late);  // outside the lock: the count is a hint only
    }
}
