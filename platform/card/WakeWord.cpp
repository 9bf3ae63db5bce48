/*
 * Sleeps and wakes threads on a counter word through the Linux futex call. A sleeper takes the
 * word's value in enter, drops its mutex, and sleeps only while the word still holds that value.
 */
#include "platform/card/WakeWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

uint32_t WakeWord::enter() {
    ++sleepers_;
    return word_.load(std::memory_order_relaxed);
}

void WakeWord::sleepUntil(uint32_t ticket, std::chrono::steady_clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC, the clock an absolute FUTEX_WAIT_BITSET deadline is on.
    const auto since = deadline.time_since_epoch();
    // A deadline already reached costs no kernel call.
    if (since <= std::chrono::steady_clock::now().time_since_epoch())
        return;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(secs.count());
    at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    // A wake between enter() and here changed the word: the kernel returns at once.
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_BITSET_PRIVATE, ticket, &at, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void WakeWord::leave() {
    --sleepers_;
}

void WakeWord::wakeAll() {
    // The count is exact here because enter and leave hold the same mutex.
    if (sleepers_ == 0)
        return;
    // The word must change before the wake call, or a thread between enter and its sleep would
    // miss both.
    word_.fetch_add(1, std::memory_order_relaxed);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform
